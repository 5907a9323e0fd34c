#pragma once
// Stops a turn whose model loops: the same completed action and result three
// batches running, two of them alternating for three cycles, or twelve batches
// without progress (new file state, a passing validation, plan advance, or
// inspection and subagent evidence the turn has not seen). Also the loop
// feedback notes the model reads after a batch's results.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_outcome.h"
#include "agent/turn/turn_runtime_state.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

using SubagentTaskResult = SubagentOutcome;

enum class BatchProgress : std::uint8_t { progress = 0, no_progress = 1, neutral = 2 };

// SHA-256 of the compact JSON (object keys sorted at every level), lowercase hex.
Result<std::string> loop_fingerprint(const json::Value& value);

// ASCII letters, digits, "-", "." and "_" of the name, at most 48; "unknown" when none.
std::string tool_label(std::string_view name);

json::Value workspace_result_record(const tools::WorkspaceToolOutcome& result);
json::Value subagent_result_record(const SubagentTaskResult& result);

// The action of a model request, recorded so the next batch answers it.
Result<PendingLoopAction> workspace_tools_action(const std::vector<WorkspaceToolCall>& calls);
Result<PendingLoopAction> subagent_tasks_action(const json::Value& tasks);

// Enters one batch in the window; a stop text when the turn loops.
std::optional<std::string> check_action_window(TurnRuntimeState& state, const PendingLoopAction& action,
                                               const std::string& result_fingerprint, BatchProgress progress,
                                               bool completed);

// The loop guard's part of a finished workspace batch. `new_file_state`: the
// turn recorded a file change during the batch.
std::optional<std::string> assess_workspace_batch(TurnRuntimeState& state,
                                                  const std::vector<tools::WorkspaceToolOutcome>& results,
                                                  bool new_file_state);

// Records a subagent batch in the trajectory, then checks it.
std::optional<std::string> check_subagent_batch(TurnRuntimeState& state, const std::vector<SubagentTaskResult>& results);

// True when the fingerprint is new to the turn (the newest 128 are remembered).
bool note_new_evidence(TurnRuntimeState& state, const std::string& fingerprint);

bool is_substantive_success(const tools::WorkspaceToolOutcome& result);

// Adds a note after the newest batch's results (at most 16 a turn).
Status record_loop_feedback(TurnRuntimeState& state, const json::Value& value);

// The newest batch's labels joined with ",", or "runtime_outcome".
std::string last_action_labels(const TurnRuntimeState& state);

}  // namespace mirel::agent
