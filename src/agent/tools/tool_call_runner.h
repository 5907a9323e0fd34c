#pragma once
// What runs one tool call once the executor's own checks passed: a call runner, given the call's
// identity, its arguments and its cancellation token. The executors differ only in the runner
// they hand over (the plain dispatcher, the approval-checked one, the report-checking one, the
// read-only one of a parallel batch).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/runtime_history.h"
#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/json/value.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent::tools {

// What a handler learns about its call besides the arguments.
struct ToolCallContext {
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
  // The recorded approval binding of this call id, in the JSON form the command approval code
  // keeps; attached only by the approval-bound runner.
  std::optional<json::Value> approved_binding;
};

// The context is the executor's copy for this call: its cancellation flag follows `token`, and
// its session, message and call ids are the call's.
using ToolCallRunner =
    std::function<ToolResult(const WorkspaceToolContext& context, const ToolCallContext& call, std::string_view name,
                             const json::Value& arguments, const runtime::CancellationToken& token)>;

// The compact JSON of [{"arguments":…,"name":…}, …] (ids left out, keys in byte order), or
// "Unable to serialize workspace tool calls: {writer error}" (invalid UTF-8 in a text).
Result<std::string> tool_calls_to_json_text(const std::vector<WorkspaceToolCall>& calls);

}  // namespace mirel::agent::tools
