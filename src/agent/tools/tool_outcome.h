#pragma once
// The outcome of one tool call, as the executors hand it back: one record per call, success or
// failure, built by the per-call executor or by the batch's replacements (time-out, a worker that
// threw). Also the model-facing form of an outcome, the `toolResult` payload of its stream event,
// and the results of calls that never reported back (unknown or not started).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/external_file_access.h"
#include "agent/records/runtime_history.h"
#include "base/clock.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// A file the call created (write_file, create_xlsx, edit_xlsx): its display path and file name.
struct ToolCreatedFile {
  std::string path;
  std::string name;
  friend bool operator==(const ToolCreatedFile&, const ToolCreatedFile&) = default;
};
MIREL_RECORD(ToolCreatedFile, "AiStreamCreatedFile",
             field(&ToolCreatedFile::path, "path", required),
             field(&ToolCreatedFile::name, "name", required));

struct WorkspaceToolOutcome {
  std::string tool_call_id;
  std::string name;
  // What the model reads: the handler's summary line or the failure text.
  std::string content;
  std::optional<ToolCreatedFile> artifact;
  // Present only on a call that waits for the user's approval.
  std::optional<AiExternalFileAccessRequest> external_file_request;
  // The structured result: an object on every failure path (`errorCode`, `executionStatus`, …).
  json::Value result;
  bool ok = false;
  friend bool operator==(const WorkspaceToolOutcome&, const WorkspaceToolOutcome&) = default;
};
MIREL_RECORD(WorkspaceToolOutcome, "WorkspaceToolOutcome",
             field(&WorkspaceToolOutcome::tool_call_id, "toolCallId", required),
             field(&WorkspaceToolOutcome::name, "name", required),
             field(&WorkspaceToolOutcome::content, "content", required),
             field(&WorkspaceToolOutcome::artifact, "artifact", optional),
             field(&WorkspaceToolOutcome::external_file_request, "externalFileRequest", optional),
             field(&WorkspaceToolOutcome::result, "result", with_default),
             field(&WorkspaceToolOutcome::ok, "ok", required));

inline constexpr char kToolFailedPrefix[] = "Workspace tool failed: ";
inline constexpr char kToolExecutionPanickedText[] = "Workspace tool execution panicked";
inline constexpr char kToolOutcomeUnknownText[] =
    "Tool started but no reliable runtime result was recorded. Verify external state before retrying a "
    "side-effecting action.";
inline constexpr char kToolNotStartedText[] =
    "Tool was requested but did not start. The model may request it again, subject to current permission and "
    "approval.";

// A failed outcome with `result` {errorCode, executionStatus}.
WorkspaceToolOutcome coded_failure_outcome(std::string tool_call_id, std::string name, std::string content,
                                           std::string_view error_code, std::string_view execution_status);

// The outcome of a call that ran past its time-out: same id and name, "Workspace tool timed out
// after {ms}ms", `result` {errorCode "TOOL_TIMEOUT", executionStatus "timed_out", timedOutAfterMs};
// whatever the call itself returned is dropped. The milliseconds saturate.
WorkspaceToolOutcome tool_timeout_result(const WorkspaceToolOutcome& outcome, std::chrono::nanoseconds timeout);

// The outcome of a call whose handler threw: "Workspace tool execution panicked",
// TOOL_EXECUTION_PANICKED / tool_execution_panicked.
WorkspaceToolOutcome panicked_tool_outcome(std::string tool_call_id, std::string name);

// One result per worker of a parallel batch, in call order: the worker's own outcome, or the
// panicked outcome (with the id and name of the call at that position) where it has none.
std::vector<WorkspaceToolOutcome> collect_parallel_tool_results(
    std::vector<std::optional<WorkspaceToolOutcome>> worker_outcomes,
    const std::vector<std::pair<std::string, std::string>>& call_ids_and_names);

// Results for calls that have no recorded result when a turn stops: started calls get
// TOOL_OUTCOME_UNKNOWN / tool_outcome_unknown, the others TOOL_NOT_STARTED / tool_not_started;
// `result` {errorCode, executionStatus, recovered: true, summary}. A call without an id (blank
// after trimming) gets "recovered-tool-{n}", n counting the calls from 0.
std::vector<WorkspaceToolOutcome> pending_call_outcome_unknown_results(const std::vector<WorkspaceToolCall>& calls,
                                                                       bool started);
// The same for calls that started: what a failed or cancelled model round leaves behind.
std::vector<WorkspaceToolOutcome> recover_unrecorded_tool_results(const std::vector<WorkspaceToolCall>& calls);

// The calls of a batch, each with its effective id: its own when not blank, else "tool-{wall ms}";
// a generated id the batch already used gets "-2", "-3", … so results pair with the right call.
std::vector<WorkspaceToolCall> assign_tool_call_ids(std::vector<WorkspaceToolCall> calls,
                                                    const Clock& clock = system_clock());

// The object the model receives for the call: {id, name, ok, result}; a failed call adds `error`
// (the result's `error` string, else "Workspace tool failed") and `externalFileRequest` (null
// when none).
json::Value completed_tool_call_result(const WorkspaceToolOutcome& outcome);

// The `toolResult` payload of a `tool_result` event: name, ok, createdFile, externalFileRequest
// (null when absent), presentedImage (from the result's `__mirel_aiPresentedImage` when it reads),
// modelResult.
json::Value tool_result_event_payload(const WorkspaceToolOutcome& outcome);

}  // namespace mirel::agent::tools
