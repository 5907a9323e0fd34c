#pragma once
// The run of one tool call: the no-workspace gate, the argument repair, the cancellation check and
// the availability gate, then the call runner; every outcome, good or bad, becomes one
// `WorkspaceToolOutcome`, and nothing here fails towards the caller. A failure text that carries
// the command execution marker becomes a stopped-operation outcome, one that carries the
// external-file access marker a pending approval (`externalFileRequest`, `pendingToolCall`), any
// other "Workspace tool failed: {text}". A success is scrubbed, annotated with its repair, and its
// images are stored as session image assets. A handler that throws gives the panicked outcome.
//
// The timed run wraps it with the tool's time-out; the worker run is what a thread of a parallel
// batch runs, with the read-only dispatcher.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_safety/command_execution.h"
#include "agent/records/runtime_history.h"
#include "agent/tools/tool_call_runner.h"
#include "agent/tools/tool_context.h"
#include "agent/tools/tool_outcome.h"
#include "base/clock.h"
#include "core/json/value.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent {

// What the turn lends every call of its batches.
struct ToolExecutionSettings {
  // Time-outs and generated call ids read it.
  Clock* clock = &system_clock();
  // Paths outside the workspace that the user's request named (the argument repair uses them).
  std::vector<std::filesystem::path> reference_paths;
  // The outcome object of a command execution marker ("notStarted" or "unknown"), none for any
  // other text. Without it no text is one.
  std::function<std::optional<json::Value>(std::string_view failure_text)> parse_command_marker =
      &command_safety::parse_command_execution_marker;
  // Keeps a successful call's output (stdout, stderr, output, else the content) and its first
  // 2000 diagnostics for the host UI; not called for the host UI tools themselves.
  std::function<void(const tools::ToolCallContext& call, std::string output_text, json::Value diagnostics)>
      record_host_ui_output;
};

// A call ready to run: the id the batch uses for it and the call as the model sent it.
struct PreparedToolCall {
  std::string tool_call_id;
  WorkspaceToolCall call;
};

tools::WorkspaceToolOutcome execute_tool_call(const tools::WorkspaceToolContext& context, PreparedToolCall prepared,
                                       bool no_active_workspace, std::string_view session_id,
                                       std::string_view message_id, const runtime::CancellationToken& token,
                                       const tools::ToolCallRunner& runner, const ToolExecutionSettings& settings);

// `execute_tool_call` under the tool's time-out (none: with the generation's token directly).
tools::WorkspaceToolOutcome execute_timed_tool_call(const tools::WorkspaceToolContext& context, PreparedToolCall prepared,
                                             bool no_active_workspace, std::string_view session_id,
                                             std::string_view message_id,
                                             const runtime::CancellationToken& generation,
                                             const tools::ToolCallRunner& runner,
                                             const ToolExecutionSettings& settings);

// One call of a parallel batch: the timed run with `dispatch_read_only_tool` as the runner.
tools::WorkspaceToolOutcome run_worker_tool_call(const tools::WorkspaceToolContext& context, PreparedToolCall prepared,
                                          bool no_active_workspace, std::string_view session_id,
                                          std::string_view message_id, const runtime::CancellationToken& generation,
                                          const ToolExecutionSettings& settings);

// The runner of the read-only tools (ignores the call context and the token; the tools poll the
// context's flag, which follows the token).
tools::ToolCallRunner read_only_tool_runner();

}  // namespace mirel::agent
