#include "agent/tools/plugin_business_failure.h"

#include <string_view>

#include "agent/tools/plugin_result_evidence.h"
#include "base/hex.h"

namespace mirel::agent::tools {
namespace {

constexpr std::string_view kLabelMembers[] = {"code", "family", "message", "targetId", "dataEpoch", "recovery"};

const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool is_boolean(const json::Value* value, bool expected) {
  return value && value->is_boolean() && value->get<bool>() == expected;
}

}  // namespace

std::optional<json::Value> read_business_failure(const json::Value& result) {
  const json::Value* structured = member(result, "structuredContent");
  const json::Value* report = structured ? member(*structured, "businessFailure") : nullptr;
  if (!report) return std::nullopt;
  // The size comes first, before any member is looked at. A report that cannot be written as
  // JSON text (invalid UTF-8) is no report either.
  std::string compact;
  std::string error;
  if (!json::dump_text(*report, json::DumpStyle{}, compact, error) || compact.size() > kMaxBusinessFailureBytes) {
    return std::nullopt;
  }
  const json::Value* schema = member(*report, "schema");
  if (!schema || !schema->is_string() || schema->get_ref<const std::string&>() != kBusinessFailureSchema) {
    return std::nullopt;
  }
  for (std::string_view key : kLabelMembers) {
    const json::Value* label = member(*report, key);
    if (!label || !label->is_string() || !is_valid_evidence_label(label->get_ref<const std::string&>())) {
      return std::nullopt;
    }
  }
  if (!is_boolean(member(*report, "retryable"), false) || !is_boolean(member(*report, "correctable"), true)) {
    return std::nullopt;
  }
  return *report;
}

std::optional<std::string> read_business_scope(const json::Value& result) {
  if (!read_business_failure(result)) return std::nullopt;
  const json::Value* scope = member(result, kBusinessScopeMember);
  if (!scope) return std::nullopt;
  // The key only has to tell scopes apart; a stray invalid byte must not drop the call out of
  // its budget, so it is replaced rather than refused.
  json::DumpStyle style;
  style.errors = json::Value::error_handler_t::replace;
  std::string key = "business:";
  std::string error;
  json::dump_text(*scope, style, key, error);
  return key;
}

json::Value business_source_value(const BusinessSource& source) {
  json::Value resource;
  if (source.resource) {
    const auto& digest = source.resource->digest;
    resource = json::Value::array(
        {source.resource->number,
         hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()))});
  }
  return {{"pluginId", source.plugin_id},
          {"serverId", source.server_id},
          {"nativeSessionId", source.native_session_id ? json::Value(*source.native_session_id) : json::Value()},
          {"generation", source.generation ? json::Value(*source.generation) : json::Value()},
          {"resource", std::move(resource)}};
}

void annotate_plugin_tool_result(json::Value& result, const BusinessSource& source) {
  json::Value source_value = business_source_value(source);
  const std::optional<json::Value> report = read_business_failure(result);
  const bool is_error = is_boolean(member(result, "isError"), true);
  if (!result.is_object()) return;
  // Only the program writes the scope: whatever the plugin put there goes.
  result.erase(kBusinessScopeMember);
  result[kBusinessSourceMember] = source_value;
  if (!is_error) return;
  result["success"] = false;
  if (!report) return;
  result["error"] = report->at("message");
  result[kBusinessScopeMember] = json::Value{{"source", std::move(source_value)},
                                             {"targetId", report->at("targetId")},
                                             {"dataEpoch", report->at("dataEpoch")},
                                             {"family", report->at("family")}};
}

}  // namespace mirel::agent::tools
