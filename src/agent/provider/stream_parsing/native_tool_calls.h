#pragma once
// Provider-native tool calls reassembled from the whole response text of one
// model round, for the three API styles: numbered chat `tool_calls`
// fragments, Responses `function_call` items with argument delta and done
// events, Anthropic `tool_use` blocks with `partial_json` fragments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/request_payloads/native_envelopes.h"
#include "base/result.h"

namespace mirel::provider {

// One reassembled call.
struct NativeToolCall {
  std::optional<std::string> id;
  std::string name;
  mirel::json::Value arguments;
  // The arguments as the provider sent them (for Anthropic blocks, the
  // joined `partial_json` or the compact `input`).
  std::string arguments_text;

  friend bool operator==(const NativeToolCall&, const NativeToolCall&) = default;
};

// The native action set of one model round: workspace tool calls,
// delegated subagent tasks or one user choice, never two of these kinds.
// Each call passes the native envelope check on its way in.
Result<NativeActions> handle_native_tool_call_event(ApiKind api, std::string_view text);

// Every call of a response in completion order, without the envelope check
// and without parsing the arguments (a reviewer decodes them itself); the
// structural failures of `handle_native_tool_call_event` still apply.
Result<std::vector<NativeToolCall>> read_native_tool_calls(ApiKind api, std::string_view text);

// Tool calls of a recorded history entry (ids filled in from the entry's id).
struct HistoryToolCall {
  std::string name;
  std::optional<std::string> id;
  mirel::json::Value arguments;

  friend bool operator==(const HistoryToolCall&, const HistoryToolCall&) = default;
};
std::optional<std::vector<HistoryToolCall>> history_entry_tool_calls(
    std::string_view entry_call_id, const std::optional<std::string>& entry_tool_name,
    const mirel::json::Value& entry_arguments, const std::optional<std::vector<HistoryToolCall>>& entry_calls);

}  // namespace mirel::provider
