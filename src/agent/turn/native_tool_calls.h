#pragma once
// What one model round asks the runtime to do. Only provider-native actions act;
// tool calls written as text (DSML lines, `mirel_ai_tool` fences and tags, bare
// JSON call objects) are refused with a result the model reads, so that it learns
// why nothing ran. Also the small operations that identify, compare and record
// native calls wherever the turn renders them.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/completion/provider_call.h"
#include "agent/records/history_message.h"
#include "agent/records/runtime_history.h"
#include "agent/tools/tool_outcome.h"
#include "base/clock.h"
#include "core/json/value.h"

namespace mirel::agent {

// The runtime's record of one call's outcome: a refusal fills id, name, content
// (the summary), result (the details) and ok; executed tools also fill the
// artifact and the external file request.
using RuntimeToolResult = tools::WorkspaceToolOutcome;

inline constexpr char kProviderNativeToolCall[] = "provider_native_tool_call";
inline constexpr char kPendingApprovalContinuation[] = "pending_approval_continuation";

struct NoNativeAction {
  friend bool operator==(const NoNativeAction&, const NoNativeAction&) = default;
};
struct NativeWorkspaceCalls {
  std::vector<WorkspaceToolCall> calls;
  std::string request_source = kProviderNativeToolCall;
};
// One of: a plain answer, a user choice, subagent tasks (maybe none), workspace
// calls, or a refusal shown to the model.
using NativeActionParse = std::variant<NoNativeAction, UserChoiceRequest, std::vector<provider::SubagentTask>,
                                       NativeWorkspaceCalls, RuntimeToolResult>;

// Classifies a round: the user asked to see DSML (and nothing native came), a
// user choice, subagents, a native parse error, workspace calls, DSML markup,
// a text tool request, else a plain answer. The ids only label log lines.
NativeActionParse parse_native_tool_calls(std::string_view user_text, const ProviderCallOutcome& round,
                                          std::string_view assistant_text, std::string_view session_id,
                                          std::string_view message_id, const Clock& clock = system_clock());

// The refusal of a text tool request ("workspace-tool-text-protocol-unsupported-<ms>").
RuntimeToolResult text_tool_protocol_refusal(std::string_view assistant_text, const Clock& clock = system_clock());

// The call with its own id when that is not blank, else "mirel_ai_ws_" and the
// FNV-1a hash of its canonical text: equal calls get equal ids.
WorkspaceToolCall ensure_native_tool_call_id(const WorkspaceToolCall& call);

// {arguments, id (or null), name}.
json::Value tool_call_json_object(const WorkspaceToolCall& call);

// The runtime history entry of a native user choice, with the round's answer
// text and reasoning when present.
AiRuntimeHistoryEntry user_choice_request_entry(const UserChoiceRequest& request,
                                                const std::optional<std::string>& assistant_content,
                                                const std::optional<std::string>& reasoning_content);

// "runtime:<kind>:<id>" of an entry.
std::string runtime_entry_id(const AiRuntimeHistoryEntry& entry);

// An assistant message "[mirel_ai runtime <label>]\n<pretty JSON>" carrying the
// entry (and its id) when one is given.
AiConversationHistoryMessage runtime_record_message(std::string_view label, const json::Value& value,
                                                    std::optional<AiRuntimeHistoryEntry> entry = std::nullopt);

// The answer belongs to the question: same id and either a listed option, or a
// non-blank free text the user (not a time-out) gave with no option.
bool user_choice_result_matches(const UserChoiceRequest& request, const UserChoiceResult& result);

// "plugin_<middle>_<16 lowercase hex>": the 16 digits, else none.
std::optional<std::string_view> plugin_tool_name_suffix(std::string_view name);

// Of named definitions of the report kind, the one the name means: exact name
// first, else the only one with the same plugin suffix (two make it ambiguous).
template <typename Definition, typename IsReport, typename NameOf>
const Definition* find_report_tool_definition(const std::vector<Definition>& definitions, std::string_view name,
                                              IsReport is_report, NameOf name_of) {
  for (const auto& definition : definitions) {
    if (is_report(definition) && name_of(definition) == name) return &definition;
  }
  auto suffix = plugin_tool_name_suffix(name);
  if (!suffix) return nullptr;
  const Definition* found = nullptr;
  for (const auto& definition : definitions) {
    if (!is_report(definition) || plugin_tool_name_suffix(name_of(definition)) != suffix) continue;
    if (found) return nullptr;
    found = &definition;
  }
  return found;
}

// Denials for the calls past the code review budget, `counted` calls already run.
std::vector<RuntimeToolResult> code_review_budget_results(const std::vector<WorkspaceToolCall>& calls,
                                                          std::size_t counted, const Clock& clock = system_clock());

// "pending_approval_continuation" → true, "provider_native_tool_call" → false,
// anything else → `fallback`.
bool is_pending_approval_continuation(const std::optional<std::string>& source, bool fallback);

}  // namespace mirel::agent
