#pragma once
// Provider-native tool calls reassembled from the whole response text of one
// model round, for the three API styles: numbered chat `tool_calls`
// fragments, Responses `function_call` items with argument delta and done
// events, Anthropic `tool_use` blocks with `partial_json` fragments.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/provider/request_payloads/api_kind.h"
#include "base/result.h"

namespace mirel::provider {

// One reassembled call.
struct NativeToolCall {
  std::optional<std::string> id;
  std::string name;
  nlohmann::json arguments;
  // The arguments as the provider sent them (for Anthropic blocks, the
  // joined `partial_json` or the compact `input`).
  std::string arguments_text;

  friend bool operator==(const NativeToolCall&, const NativeToolCall&) = default;
};

// The three growing action lists of one response, in completion order.
struct NativeActionLists {
  std::vector<NativeToolCall> workspace_calls;
  std::vector<NativeToolCall> subagent_calls;     // `delegate_subagents`
  std::vector<NativeToolCall> user_choice_calls;  // `request_user_choice`
};

// Checks one call and files it into the lists, or returns a failure text.
using NativeEnvelopeCheck = std::function<Status(NativeToolCall call, NativeActionLists& lists)>;

// The check used when the caller gives none: arguments must be a JSON object
// ("Provider native workspace tool `{name}` arguments do not match Mirel AI
// schema: arguments must be a JSON object" and the subagent and user-choice
// forms of that text); the call is filed by its name.
Status file_native_action(NativeToolCall call, NativeActionLists& lists);

// At most one kind of action per model turn; absent lists are empty.
using NativeActionSet = NativeActionLists;

Result<NativeActionSet> handle_native_tool_call_event(ApiKind api, std::string_view text,
                                                      const NativeEnvelopeCheck& check = file_native_action);

// Every call of a response in completion order, without the envelope check
// and without parsing the arguments (a reviewer decodes them itself); the
// structural failures of `handle_native_tool_call_event` still apply.
Result<std::vector<NativeToolCall>> read_native_tool_calls(ApiKind api, std::string_view text);

// Tool calls of a recorded history entry (ids filled in from the entry's id).
struct HistoryToolCall {
  std::string name;
  std::optional<std::string> id;
  nlohmann::json arguments;

  friend bool operator==(const HistoryToolCall&, const HistoryToolCall&) = default;
};
std::optional<std::vector<HistoryToolCall>> history_entry_tool_calls(
    std::string_view entry_call_id, const std::optional<std::string>& entry_tool_name,
    const nlohmann::json& entry_arguments, const std::optional<std::vector<HistoryToolCall>>& entry_calls);

}  // namespace mirel::provider
