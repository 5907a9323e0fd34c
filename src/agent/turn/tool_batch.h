#pragma once
// The tool batch executor: runs the calls one model round produced (already accepted by the turn)
// and reports each to the web UI as a `tool_start` / `tool_result` pair. Two or more calls that
// are all parallel read tools run in chunks of four, one thread per call, and their pairs go out
// in call order once every call finished; any other batch runs one call after another on the
// calling thread, each `tool_start` before its call. Every call of a tool with a time-out has a
// watchdog. The result holds exactly one outcome per call, in call order; a failing, throwing,
// timed-out or cancelled call is a failed outcome and the batch goes on.
//
// Events are pushed from the calling thread only. Calls without an id get "tool-{wall ms}", with
// "-2", "-3", … on a repeat within the batch.

#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/records/runtime_history.h"
#include "agent/tools/tool_call_runner.h"
#include "agent/tools/tool_context.h"
#include "agent/tools/tool_outcome.h"
#include "agent/turn/tool_call_execution.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent {

// `runner` runs the calls of the one-after-another mode; a parallel batch uses the read-only
// dispatcher. `no_active_workspace` is set only by the tool stage of a session without workspace.
std::vector<tools::WorkspaceToolOutcome> execute_tool_batch(const tools::WorkspaceToolContext& context,
                                                            std::vector<WorkspaceToolCall> calls,
                                                            AiTurnEventSink& sink, std::string_view session_id,
                                                            std::string_view message_id,
                                                            const runtime::CancellationToken& token,
                                                            const tools::ToolCallRunner& runner,
                                                            const ToolExecutionSettings& settings,
                                                            bool no_active_workspace = false);

// One worker thread of a parallel chunk and where its outcome arrives (an exception that
// escaped the worker arrives as that exception).
struct ToolWorkerHandle {
  std::thread thread;
  std::future<tools::WorkspaceToolOutcome> outcome;
};

// Joins the workers in start order; a worker that threw yields the panicked outcome of its call.
std::vector<tools::WorkspaceToolOutcome> join_tool_workers(std::vector<ToolWorkerHandle>& workers,
                                                           const std::vector<PreparedToolCall>& calls);

}  // namespace mirel::agent
