#include "agent/turn/tool_batch.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "agent/completion/turn_stream_events.h"
#include "agent/tools/tool_call_summary.h"
#include "agent/tools/tool_start_annotations.h"
#include "agent/tools/tool_support.h"
#include "core/json/json.h"

namespace mirel::agent {
namespace {

using tools::WorkspaceToolOutcome;

constexpr std::size_t kParallelChunk = 4;

// The fields both events of one call share.
struct CallAnnotations {
  std::optional<std::string> plugin_name;
  std::optional<json::Value> plugin_tool;
  std::optional<json::Value> skill_read;
  std::optional<std::string> action_key;
};

CallAnnotations annotate(const tools::WorkspaceToolContext& context, const WorkspaceToolCall& call) {
  CallAnnotations annotations;
  if (const auto* registered = tools::find_callable_tool(context.callable_tools, call.name)) {
    annotations.plugin_name = registered->plugin_name;
    annotations.plugin_tool = json::encode(tools::plugin_tool_call_label(*registered, call.arguments));
  }
  if (auto skill = tools::detect_skill_file_read(context, call)) annotations.skill_read = json::encode(*skill);
  WorkspaceToolCall as_sent{std::nullopt, call.name, call.arguments};
  if (auto key = tools::tool_calls_to_json_text({as_sent}); key.ok()) annotations.action_key = std::move(*key);
  return annotations;
}

void push_tool_start(AiTurnEventSink& sink, std::string_view session_id, std::string_view message_id,
                     const PreparedToolCall& prepared, std::string_view tool_name, const CallAnnotations& annotations) {
  ToolProgress progress;
  progress.text = tools::tool_call_summary(tool_name, prepared.tool_call_id, prepared.call.arguments);
  progress.tool_name = std::string(tool_name);
  progress.plugin_name = annotations.plugin_name;
  progress.tool_call_id = prepared.tool_call_id;
  progress.tool_action_key = annotations.action_key;
  progress.tool_phase = "start";
  AiAgentStreamEvent event = tool_progress_event("tool_start", session_id, message_id, std::move(progress));
  event.plugin_tool = annotations.plugin_tool;
  event.skill_read = annotations.skill_read;
  push_stream_event(sink, std::move(event));
}

void push_tool_result(AiTurnEventSink& sink, std::string_view session_id, std::string_view message_id,
                      const WorkspaceToolOutcome& outcome, const CallAnnotations& annotations) {
  ToolProgress progress;
  progress.text = outcome.content;
  progress.tool_result = tools::tool_result_event_payload(outcome);
  progress.tool_name = outcome.name;
  progress.plugin_name = annotations.plugin_name;
  progress.tool_call_id = outcome.tool_call_id;
  progress.tool_action_key = annotations.action_key;
  progress.tool_phase = "result";
  progress.tool_ok = outcome.ok;
  AiAgentStreamEvent event = tool_progress_event("tool_result", session_id, message_id, std::move(progress));
  event.plugin_tool = annotations.plugin_tool;
  event.skill_read = annotations.skill_read;
  push_stream_event(sink, std::move(event));
}

bool runs_in_parallel(const std::vector<PreparedToolCall>& calls) {
  return calls.size() >= 2 && std::all_of(calls.begin(), calls.end(), [](const PreparedToolCall& prepared) {
           return tools::is_parallel_read_tool(prepared.call.name);
         });
}

ToolWorkerHandle start_worker(const tools::WorkspaceToolContext& context, const PreparedToolCall& prepared,
                              bool no_active_workspace, std::string_view session_id, std::string_view message_id,
                              const runtime::CancellationToken& token, const ToolExecutionSettings& settings) {
  // Each worker owns copies of what it reads; only the token (and the settings, read-only) are shared.
  std::packaged_task<WorkspaceToolOutcome()> task(
      [context, prepared, no_active_workspace, session = std::string(session_id),
       message = std::string(message_id), token, &settings]() mutable {
        return run_worker_tool_call(context, std::move(prepared), no_active_workspace, session, message, token,
                                    settings);
      });
  ToolWorkerHandle handle;
  handle.outcome = task.get_future();
  try {
    handle.thread = std::thread(std::move(task));
  } catch (...) {
    // No thread could be started: the call counts as a worker that failed.
    std::promise<WorkspaceToolOutcome> failed;
    failed.set_exception(std::current_exception());
    handle.outcome = failed.get_future();
  }
  return handle;
}

}  // namespace

std::vector<WorkspaceToolOutcome> join_tool_workers(std::vector<ToolWorkerHandle>& workers,
                                                    const std::vector<PreparedToolCall>& calls) {
  std::vector<std::optional<WorkspaceToolOutcome>> outcomes;
  std::vector<std::pair<std::string, std::string>> ids_and_names;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    if (workers[i].thread.joinable()) workers[i].thread.join();
    try {
      outcomes.emplace_back(workers[i].outcome.get());
    } catch (...) {
      outcomes.emplace_back(std::nullopt);  // what the worker threw is dropped
    }
    ids_and_names.emplace_back(calls[i].tool_call_id, calls[i].call.name);
  }
  return tools::collect_parallel_tool_results(std::move(outcomes), ids_and_names);
}

std::vector<WorkspaceToolOutcome> execute_tool_batch(const tools::WorkspaceToolContext& context,
                                                     std::vector<WorkspaceToolCall> calls, AiTurnEventSink& sink,
                                                     std::string_view session_id, std::string_view message_id,
                                                     const runtime::CancellationToken& token,
                                                     const tools::ToolCallRunner& runner,
                                                     const ToolExecutionSettings& settings, bool no_active_workspace) {
  std::vector<PreparedToolCall> prepared;
  prepared.reserve(calls.size());
  tools::BatchToolCallIds ids(*settings.clock);
  for (auto& call : calls) {
    std::string id = ids.next(call.id);
    prepared.push_back(PreparedToolCall{std::move(id), std::move(call)});
  }

  std::vector<WorkspaceToolOutcome> results;
  results.reserve(prepared.size());
  if (!runs_in_parallel(prepared)) {
    for (const auto& call : prepared) {
      CallAnnotations annotations = annotate(context, call.call);
      push_tool_start(sink, session_id, message_id, call, call.call.name, annotations);
      WorkspaceToolOutcome outcome = execute_timed_tool_call(context, call, no_active_workspace, session_id,
                                                             message_id, token, runner, settings);
      push_tool_result(sink, session_id, message_id, outcome, annotations);
      results.push_back(std::move(outcome));
    }
    return results;
  }

  for (std::size_t start = 0; start < prepared.size(); start += kParallelChunk) {
    std::vector<PreparedToolCall> chunk(prepared.begin() + static_cast<std::ptrdiff_t>(start),
                                        prepared.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(start + kParallelChunk, prepared.size())));
    std::vector<ToolWorkerHandle> workers;
    for (const auto& call : chunk) {
      workers.push_back(start_worker(context, call, no_active_workspace, session_id, message_id, token, settings));
    }
    for (auto& outcome : join_tool_workers(workers, chunk)) results.push_back(std::move(outcome));
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    CallAnnotations annotations = annotate(context, prepared[i].call);
    push_tool_start(sink, session_id, message_id, prepared[i], results[i].name, annotations);
    push_tool_result(sink, session_id, message_id, results[i], annotations);
  }
  return results;
}

}  // namespace mirel::agent
