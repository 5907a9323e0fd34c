#include "core/plugins/plugin_tool_names.h"

#include <unicode/utf8.h>

#include "base/fnv1a.h"

namespace mirel {
namespace {

constexpr std::size_t kSanitizedLimit = 40;

}  // namespace

std::string plugin_tool_function_name(std::string_view plugin_id, std::string_view tool_key) {
  std::string combined = std::string(plugin_id) + "_" + std::string(tool_key);
  std::string name = "plugin_";
  std::size_t kept = 0;
  std::int32_t at = 0;
  auto length = static_cast<std::int32_t>(combined.size());
  while (at < length && kept < kSanitizedLimit) {
    UChar32 c = 0;
    U8_NEXT(combined.data(), at, length, c);  // an invalid sequence reads as one negative value
    bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    name += keep ? static_cast<char>(c) : '_';
    ++kept;
  }
  return name + "_" + fnv1a_64_hex(combined);
}

std::string agent_report_tool_key(std::string_view contribution_id) {
  return "agent_report_" + std::string(contribution_id);
}

}  // namespace mirel
