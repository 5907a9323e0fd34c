#include "agent/turn/runtime_utilities.h"

#include <algorithm>

#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

constexpr std::size_t kQuotedChars = 4000;
constexpr std::size_t kSafeLabelChars = 48;
constexpr std::string_view kPluginToolPrefix = "plugin_";
constexpr std::size_t kPluginDigestLength = 16;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string truncate_to_4000_chars(std::string_view text) {
  std::string out;
  if (!is_valid_utf8(text)) {
    json::append_string_literal("[unserializable]", out);
    return out;
  }
  std::string_view kept = take_scalars(text, kQuotedChars);
  if (kept.size() == text.size()) {
    json::append_string_literal(text, out);
  } else {
    json::append_string_literal(std::string(kept) + "...[truncated]", out);
  }
  return out;
}

std::string safe_label(std::string_view text) {
  std::string label;
  for (char c : text) {
    if (label.size() == kSafeLabelChars) break;
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_';
    if (kept) label.push_back(c);
  }
  return label.empty() ? "unknown" : label;
}

std::optional<std::string> json_text_member(const json::Value& value, std::string_view member) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(std::string(member));
  if (found == value.end() || !found->is_string()) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> plugin_tool_digest(std::string_view tool_name) {
  if (!tool_name.starts_with(kPluginToolPrefix)) return std::nullopt;
  std::size_t last = tool_name.rfind('_');
  // At least one character between the prefix and the last "_".
  if (last == std::string_view::npos || last <= kPluginToolPrefix.size()) return std::nullopt;
  std::string_view digest = tool_name.substr(last + 1);
  if (digest.size() != kPluginDigestLength || !std::all_of(digest.begin(), digest.end(), is_lower_hex)) {
    return std::nullopt;
  }
  return std::string(digest);
}

std::set<std::string> tool_names_in_set(const std::vector<WorkspaceToolCall>& calls,
                                        const PluginToolLookup& refers_to_plugin_tool, std::set<std::string> names) {
  for (const WorkspaceToolCall& call : calls) {
    if (refers_to_plugin_tool && refers_to_plugin_tool(call.name)) names.insert(call.name);
  }
  return names;
}

json::Value subagent_task_json(const provider::SubagentTask& task) {
  json::Value object = json::Value::object();
  object["id"] = task.id;
  object["name"] = task.name;
  object["role"] = task.role ? json::Value(*task.role) : json::Value(nullptr);
  object["prompt"] = task.prompt;
  return object;
}

provider::ResolvedProviderConfig light_model_config(const provider::ResolvedProviderConfig& config,
                                                    const ModelConfigCopy& copy_model_config) {
  provider::ResolvedProviderConfig light = copy_model_config ? copy_model_config(config) : config;
  light.thinking = false;
  light.reasoning_effort = "low";
  light.max_output_tokens = std::min(light.max_output_tokens, kLightModelMaxOutputTokens);
  return light;
}

void push_turn_failure(AiTurnEventSink& sink, std::string_view session_id, std::string_view message_id,
                       std::string_view failure_text, const TurnFailureClassifier& classify_turn_failure) {
  if (failure_text.starts_with("Agent loop stagnation detected")) {
    write_diagnostic_log("ERROR", "Agent loop stagnation blocked session=" + std::string(session_id) +
                                      " message=" + std::string(message_id) + " reason=" + std::string(failure_text));
  }
  push_stream_event(sink, classify_turn_failure(failure_text));
}

}  // namespace mirel::agent
