#include "agent/turn/native_tool_calls.h"

#include <algorithm>

#include "agent/tools/tool_call_runner.h"
#include "agent/turn/code_review_budget.h"
#include "agent/turn/runtime_utilities.h"
#include "agent/turn/text_protocols.h"
#include "base/fnv1a.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

constexpr char kParseErrorCode[] = "workspace-tool-parse-error";
constexpr char kTextProtocolCode[] = "workspace-tool-text-protocol-unsupported";
constexpr char kTextProtocolSummary[] =
    "The model returned a Markdown or text Mirel AI tool request. Mirel AI no longer executes that protocol; use "
    "provider-native workspace tools or switch models.";
constexpr char kTextProtocolInstruction[] =
    "Mirel AI no longer executes Markdown fenced, XML-tagged, bare JSON, or other text mirel_ai_tool requests. Use "
    "provider-native workspace tools only. If native workspace tools are unavailable for this provider/model, state "
    "the concrete provider/tool capability blocker or switch models.";
constexpr char kParseErrorInstruction[] =
    "The previous assistant output contained an invalid provider-native Mirel AI action. Inspect the error and "
    "assistantOutput. Retry exactly one supported action with valid native arguments only if that action is still "
    "necessary; otherwise answer the user's request directly. If a required action is unavailable, explain the "
    "concrete blocker.";
constexpr char kDsmlError[] =
    "The model returned an unexecuted tool format instead of an answer. Retry this request or select another model.";

std::string refusal_id(std::string_view code, const Clock& clock) {
  return std::string(code) + "-" + std::to_string(clock.wall_ms());
}

json::Value refusal_details(std::string error, std::string_view request_source, std::string_view assistant_text,
                            std::string_view instruction) {
  json::Value details = json::Value::object();
  details["error"] = std::move(error);
  details["requestSource"] = std::string(request_source);
  details["assistantOutput"] = std::string(assistant_text);
  details["assistantOutputTruncated"] = false;
  details["instruction"] = std::string(instruction);
  return details;
}

RuntimeToolResult refusal(std::string id, std::string name, std::string summary, json::Value details) {
  RuntimeToolResult result;
  result.tool_call_id = std::move(id);
  result.name = std::move(name);
  result.content = std::move(summary);
  result.result = std::move(details);
  result.ok = false;
  return result;
}

std::string runtime_entry_key(const AiRuntimeHistoryEntry& entry) {
  using E = AiRuntimeHistoryEntry;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::UserChoiceRequest>) return e.request.tool_call_id;
        else if constexpr (std::is_same_v<T, E::UserChoiceResult>) return e.result.tool_call_id;
        else if constexpr (std::is_same_v<T, E::AssistantCheckpoint>) return e.checkpoint_id;
        else if constexpr (std::is_same_v<T, E::RuntimeInstruction>) return e.instruction_id;
        else if constexpr (std::is_same_v<T, E::UserGuidance>) return e.guidance_id;
        else return e.tool_call_id;
      },
      static_cast<const E::variant&>(entry));
}

constexpr std::string_view kEntryKinds[] = {"workspaceToolRequest", "workspaceToolResult", "subagentRequest",
                                            "subagentResult",       "userChoiceRequest",   "userChoiceResult",
                                            "assistantCheckpoint",  "runtimeInstruction",  "userGuidance"};

}  // namespace

RuntimeToolResult text_tool_protocol_refusal(std::string_view assistant_text, const Clock& clock) {
  return refusal(refusal_id(kTextProtocolCode, clock), "mirel_ai_tool_text_protocol_unsupported", kTextProtocolSummary,
                 refusal_details(kTextProtocolSummary, "unsupported_text_tool_protocol", assistant_text,
                                 kTextProtocolInstruction));
}

NativeActionParse parse_native_tool_calls(std::string_view user_text, const ProviderCallOutcome& round,
                                          std::string_view assistant_text, std::string_view session_id,
                                          std::string_view message_id, const Clock& clock) {
  bool any_native = round.user_choice || round.subagent_delegation || round.native_call_error || round.tool_calls;
  if (!any_native && asks_for_tool_protocol_text(user_text) && contains_dsml_tool_markup(assistant_text)) {
    return NoNativeAction{};
  }
  if (round.user_choice) return *round.user_choice;
  if (round.subagent_delegation) return *round.subagent_delegation;
  if (round.native_call_error) {
    write_diagnostic_log("ERROR", "Provider native workspace tool request parse failed session=" +
                                      std::string(session_id) + " message=" + std::string(message_id) +
                                      " error=" + *round.native_call_error +
                                      " assistantPreview=" + truncate_to_4000_chars(assistant_text));
    std::string error = "Provider native workspace tool request parse failed: " + *round.native_call_error;
    return refusal(refusal_id(kParseErrorCode, clock), "mirel_ai_tool_parse",
                   "Workspace tool request parse failed: " + error,
                   refusal_details(error, kProviderNativeToolCall, assistant_text, kParseErrorInstruction));
  }
  if (round.tool_calls) return NativeWorkspaceCalls{*round.tool_calls};
  if (contains_dsml_tool_markup(assistant_text)) {
    RuntimeToolResult result = text_tool_protocol_refusal(assistant_text, clock);
    result.result["error"] = kDsmlError;
    result.result["protocol"] = "provider_markup";
    return result;
  }
  if (contains_text_tool_protocol(assistant_text)) {
    write_diagnostic_log("ERROR", "Unsupported text workspace tool protocol ignored session=" + std::string(session_id) +
                                      " message=" + std::string(message_id) +
                                      " assistantPreview=" + truncate_to_4000_chars(assistant_text));
    return text_tool_protocol_refusal(assistant_text, clock);
  }
  return NoNativeAction{};
}

WorkspaceToolCall ensure_native_tool_call_id(const WorkspaceToolCall& call) {
  if (call.id && !trim_unicode_whitespace(*call.id).empty()) return call;
  std::string key;
  if (auto text = tools::tool_calls_to_json_text({call}); text.ok()) {
    key = std::move(*text);
  } else {
    key = call.name + ":" + json::write_compact(call.arguments);
  }
  return WorkspaceToolCall{"mirel_ai_ws_" + fnv1a_64_hex(key), call.name, call.arguments};
}

json::Value tool_call_json_object(const WorkspaceToolCall& call) {
  json::Value object = json::Value::object();
  object["arguments"] = call.arguments;
  object["id"] = call.id ? json::Value(*call.id) : json::Value(nullptr);
  object["name"] = call.name;
  return object;
}

AiRuntimeHistoryEntry user_choice_request_entry(const UserChoiceRequest& request,
                                                const std::optional<std::string>& assistant_content,
                                                const std::optional<std::string>& reasoning_content) {
  return AiRuntimeHistoryEntry::UserChoiceRequest{request, kProviderNativeToolCall, assistant_content,
                                                  reasoning_content};
}

std::string runtime_entry_id(const AiRuntimeHistoryEntry& entry) {
  return "runtime:" + std::string(kEntryKinds[entry.index()]) + ":" + runtime_entry_key(entry);
}

AiConversationHistoryMessage runtime_record_message(std::string_view label, const json::Value& value,
                                                    std::optional<AiRuntimeHistoryEntry> entry) {
  AiConversationHistoryMessage message;
  message.role = "assistant";
  message.content = "[mirel_ai runtime " + std::string(label) + "]\n" + json::write_pretty(value);
  if (entry) {
    message.entry_id = runtime_entry_id(*entry);
    message.runtime = std::move(entry);
  }
  return message;
}

bool user_choice_result_matches(const UserChoiceRequest& request, const UserChoiceResult& result) {
  if (result.tool_call_id != request.tool_call_id) return false;
  if (!result.response_text) {
    return std::any_of(request.options.begin(), request.options.end(),
                       [&](const UserChoiceOption& option) { return option.id == result.selected_option_id; });
  }
  return !trim_unicode_whitespace(*result.response_text).empty() && result.selected_option_id.empty() &&
         result.source == UserChoiceDecisionSource::user;
}

std::optional<std::string_view> plugin_tool_name_suffix(std::string_view name) {
  std::size_t underscore = name.rfind('_');
  if (!name.starts_with("plugin_") || underscore == std::string_view::npos || underscore < 8 ||
      name.size() - underscore - 1 != 16) {
    return std::nullopt;
  }
  std::string_view suffix = name.substr(underscore + 1);
  bool hex = std::all_of(suffix.begin(), suffix.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!hex) return std::nullopt;
  return suffix;
}

std::vector<RuntimeToolResult> code_review_budget_results(const std::vector<WorkspaceToolCall>& calls,
                                                          std::size_t counted, const Clock& clock) {
  return code_review_budget_denials(calls, counted, clock);
}

bool is_pending_approval_continuation(const std::optional<std::string>& source, bool fallback) {
  if (source == kPendingApprovalContinuation) return true;
  if (source == kProviderNativeToolCall) return false;
  return fallback;
}

}  // namespace mirel::agent
