#include "agent/runtime/frozen_tool_result_projection.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "core/json/reader.h"
#include "core/json/value_equality.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = mirel::json::Value;

Status check_projection_identity(const json& value, std::string_view tool_call_id) {
  const auto mismatch = [] { return fail("Stored tool result projection identity/status mismatch"); };
  if (tool_call_id.empty() || !value.is_object()) return mismatch();
  auto id = value.find("id");
  auto name = value.find("name");
  auto ok = value.find("ok");
  if (id == value.end() || !id->is_string() || id->get_ref<const std::string&>() != tool_call_id) return mismatch();
  if (name == value.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return mismatch();
  if (ok == value.end() || !ok->is_boolean()) return mismatch();
  return {};
}

}  // namespace

Result<std::string> read_frozen_tool_result_projection(const json& full_result,
                                                       const std::optional<json>& projection,
                                                       std::string_view tool_call_id) {
  if (!projection) return ::mirel::json::write_compact(full_result);
  const json& stored = *projection;
  auto version = stored.is_object() ? stored.find("version") : stored.end();
  auto text = stored.is_object() ? stored.find("text") : stored.end();
  auto hash = stored.is_object() ? stored.find("sha256") : stored.end();
  if (!stored.is_object() || version == stored.end() || !version->is_number_integer() || *version < 0 ||
      *version > 65535 || text == stored.end() || !text->is_string() || hash == stored.end() || !hash->is_string()) {
    return fail("Stored tool result projection is malformed");
  }
  const std::string& frozen = text->get_ref<const std::string&>();
  if (*version != 2 || hash->get_ref<const std::string&>() != sha256_hex(frozen)) {
    return fail("Stored tool result projection version/hash mismatch");
  }
  auto parsed = ::mirel::json::parse(frozen);
  if (!parsed.ok()) return fail("Stored tool result projection is not JSON");
  MIREL_TRY(check_projection_identity(*parsed, tool_call_id));
  auto results = full_result.is_object() ? full_result.find("toolResults") : full_result.end();
  if (!full_result.is_object() || results == full_result.end() || !results->is_array() || results->size() != 1) {
    return fail("Stored tool result projection has no single full result");
  }
  if (!mirel::json::json_values_equal((*results)[0], *parsed)) return fail("Stored tool result projection differs from full runtime result");
  return frozen;
}

Result<json> freeze_tool_result_projection(std::string_view tool_call_id, const json& tool_result) {
  MIREL_TRY(check_projection_identity(tool_result, tool_call_id));
  std::string text = ::mirel::json::write_compact(tool_result);
  std::string digest = sha256_hex(text);
  return json{{"version", 2}, {"text", std::move(text)}, {"sha256", std::move(digest)}};
}

bool projection_conflicts_with_result(const json& full_result, const json& projection, std::string_view tool_call_id) {
  if (!projection.is_object()) return false;
  auto version = projection.find("version");
  auto text = projection.find("text");
  auto hash = projection.find("sha256");
  if (version == projection.end() || !version->is_number_integer() || *version != 2 || text == projection.end() ||
      !text->is_string() || hash == projection.end() || !hash->is_string() ||
      hash->get_ref<const std::string&>() != sha256_hex(text->get_ref<const std::string&>())) {
    return false;
  }
  auto parsed = ::mirel::json::parse(text->get_ref<const std::string&>());
  if (!parsed.ok()) return false;
  if (!check_projection_identity(*parsed, tool_call_id)) return true;
  auto results = full_result.is_object() ? full_result.find("toolResults") : full_result.end();
  if (!full_result.is_object() || results == full_result.end() || !results->is_array() || results->size() != 1) {
    return true;
  }
  return !mirel::json::json_values_equal((*results)[0], *parsed);
}

}  // namespace mirel::agent
