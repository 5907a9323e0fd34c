#include "agent/tools/tool_outcome.h"


#include "agent/records/images.h"
#include "agent/tools/tool_support.h"
#include "base/utf.h"

namespace mirel::agent::tools {

WorkspaceToolOutcome coded_failure_outcome(std::string tool_call_id, std::string name, std::string content,
                                           std::string_view error_code, std::string_view execution_status) {
  WorkspaceToolOutcome outcome;
  outcome.tool_call_id = std::move(tool_call_id);
  outcome.name = std::move(name);
  outcome.content = std::move(content);
  outcome.result = json::Value{{"errorCode", error_code}, {"executionStatus", execution_status}};
  return outcome;
}

WorkspaceToolOutcome tool_timeout_result(const WorkspaceToolOutcome& outcome, std::chrono::nanoseconds timeout) {
  auto count = timeout.count() < 0 ? 0 : static_cast<std::uint64_t>(timeout.count());
  std::uint64_t ms = count / 1'000'000;  // whole milliseconds; nanoseconds never overflow them
  WorkspaceToolOutcome replaced = coded_failure_outcome(
      outcome.tool_call_id, outcome.name, "Workspace tool timed out after " + std::to_string(ms) + "ms", "TOOL_TIMEOUT",
      "timed_out");
  replaced.result["timedOutAfterMs"] = ms;
  return replaced;
}

WorkspaceToolOutcome panicked_tool_outcome(std::string tool_call_id, std::string name) {
  return coded_failure_outcome(std::move(tool_call_id), std::move(name), kToolExecutionPanickedText,
                               "TOOL_EXECUTION_PANICKED", "tool_execution_panicked");
}

std::vector<WorkspaceToolOutcome> collect_parallel_tool_results(
    std::vector<std::optional<WorkspaceToolOutcome>> worker_outcomes,
    const std::vector<std::pair<std::string, std::string>>& call_ids_and_names) {
  std::vector<WorkspaceToolOutcome> results;
  results.reserve(worker_outcomes.size());
  for (std::size_t i = 0; i < worker_outcomes.size(); ++i) {
    if (worker_outcomes[i]) {
      results.push_back(std::move(*worker_outcomes[i]));
    } else {
      const auto& [id, name] = call_ids_and_names.at(i);
      results.push_back(panicked_tool_outcome(id, name));
    }
  }
  return results;
}

std::vector<WorkspaceToolOutcome> pending_call_outcome_unknown_results(const std::vector<WorkspaceToolCall>& calls,
                                                                       bool started) {
  std::string_view summary = started ? kToolOutcomeUnknownText : kToolNotStartedText;
  std::vector<WorkspaceToolOutcome> results;
  results.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const WorkspaceToolCall& call = calls[i];
    std::string id = call.id && !trim_unicode_whitespace(*call.id).empty() ? *call.id
                                                                           : "recovered-tool-" + std::to_string(i);
    WorkspaceToolOutcome outcome =
        coded_failure_outcome(std::move(id), call.name, std::string(summary),
                              started ? "TOOL_OUTCOME_UNKNOWN" : "TOOL_NOT_STARTED",
                              started ? "tool_outcome_unknown" : "tool_not_started");
    outcome.result["recovered"] = true;
    outcome.result["summary"] = summary;
    results.push_back(std::move(outcome));
  }
  return results;
}

std::vector<WorkspaceToolOutcome> recover_unrecorded_tool_results(const std::vector<WorkspaceToolCall>& calls) {
  return pending_call_outcome_unknown_results(calls, true);
}

std::vector<WorkspaceToolCall> assign_tool_call_ids(std::vector<WorkspaceToolCall> calls, const Clock& clock) {
  BatchToolCallIds ids(clock);
  for (auto& call : calls) call.id = ids.next(call.id);
  return calls;
}

json::Value completed_tool_call_result(const WorkspaceToolOutcome& outcome) {
  json::Value object{{"id", outcome.tool_call_id}, {"name", outcome.name}, {"ok", outcome.ok}};
  object["result"] = outcome.result;
  if (outcome.ok) return object;
  const json::Value* error = outcome.result.is_object() && outcome.result.contains("error")
                                 ? &outcome.result["error"]
                                 : nullptr;
  object["error"] = error && error->is_string() ? *error : json::Value("Workspace tool failed");
  object["externalFileRequest"] =
      outcome.external_file_request ? json::encode(*outcome.external_file_request) : json::Value(nullptr);
  return object;
}

json::Value tool_result_event_payload(const WorkspaceToolOutcome& outcome) {
  json::Value payload{{"name", outcome.name}, {"ok", outcome.ok}};
  payload["createdFile"] = outcome.artifact ? json::encode(*outcome.artifact) : json::Value(nullptr);
  payload["externalFileRequest"] =
      outcome.external_file_request ? json::encode(*outcome.external_file_request) : json::Value(nullptr);
  if (auto image = presented_image_from_tool_result(outcome.result)) payload["presentedImage"] = json::encode(*image);
  payload["modelResult"] = completed_tool_call_result(outcome);
  return payload;
}

}  // namespace mirel::agent::tools
