#pragma once
// Shrinking the bulky payloads of older tool rounds when the context budget runs short: long
// argument strings of a tool request become a placeholder naming what was removed, and long
// strings of a tool result lose their middle. Message content and runtime entry change together,
// and a pruned result gets a new frozen projection so the model sees the pruned text from then
// on. Placeholders are recognised again (`pruned_history_marker.h`), so pruning twice changes
// nothing the second time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/history_message.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct PrunedHistoryMessage {
  AiConversationHistoryMessage message;
  std::uint64_t saved_chars = 0;  // Unicode scalar values
};

// A `workspaceToolRequest` with argument strings of 2048 characters or more offloaded.
std::optional<PrunedHistoryMessage> prune_tool_request_payload(const AiConversationHistoryMessage& message);

// A `workspaceToolResult` (one result, no image evidence, a verified projection) with strings over
// 8192 characters middle-cut; an error only when the new projection cannot be made.
Result<std::optional<PrunedHistoryMessage>> prune_history_payload(const AiConversationHistoryMessage& message);

// Recursive over `value`; top-level `name`, `id` and `ok` are kept for the result's identity.
void middle_cut_result_strings(::mirel::json::Value& value, std::uint64_t& saved_chars);

// Recursive over `value`; members named id, path, name, mode, paths, query, encoding and
// sheetName are never offloaded. `path` labels the placeholder ("value" when empty).
void offload_argument_strings(std::string_view tool_name, const std::string& path, ::mirel::json::Value& value,
                              std::uint64_t& saved_chars);

// [{name, arguments}] of each call, in order.
::mirel::json::Value tool_calls_as_json(const std::vector<WorkspaceToolCall>& calls);

}  // namespace mirel::agent
