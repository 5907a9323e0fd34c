#pragma once
// Checks before a paused turn resumes with the user's answer: every recorded
// approval decision and denial must be well formed and agree with the calls
// waiting to be replayed, and a choice answer must belong to the question that
// is actually pending. A failed check is one fixed message; nothing runs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/approvals.h"
#include "agent/records/continuations.h"
#include "agent/records/runtime_history.h"
#include "agent/turn/trajectory.h"
#include "base/result.h"

namespace mirel::agent {

inline constexpr char kApprovalNoLongerActive[] = "This approval is no longer active. Send a new request to continue.";

// The instruction line the model reads for a decision.
std::string_view approval_decision_text(ApprovalDecision decision);

// The recorded decisions and denials against the calls waiting for replay
// (none when nothing is replayed).
Status validate_pending_approval_entries(const std::vector<AiRuntimeHistoryEntry>& entries,
                                         const std::vector<WorkspaceToolCall>& pending_calls);

// A chosen option the question offers, or a non-blank free answer with no option.
bool user_choice_result_fits(const UserChoiceRequest& request, const UserChoiceResult& result);

// Attaches the answer to the pending question at the end of the trajectory;
// a free answer must answer the question exactly as it was recorded.
Status match_user_choice_reply(std::vector<RuntimeTrajectoryItem>& trajectory,
                               const AiPendingUserChoiceContinuation& continuation,
                               const std::vector<AiRuntimeHistoryEntry>& entries);

// Rebuilds the trajectory of the interrupted run from its entries, and the
// entries to continue from out of a trajectory.
struct UserChoiceRebuild {
  std::function<Result<std::vector<RuntimeTrajectoryItem>>(const std::vector<AiRuntimeHistoryEntry>&)> recover;
  std::function<std::vector<AiRuntimeHistoryEntry>(const std::vector<RuntimeTrajectoryItem>&,
                                                   const std::vector<AiRuntimeHistoryEntry>&)>
      history_from_trajectory;
};

// The entries to continue from: without the question and its answer, or, for a
// free answer, rebuilt with the answer attached.
Result<std::vector<AiRuntimeHistoryEntry>> validate_user_choice_continuation(
    const std::vector<AiRuntimeHistoryEntry>& entries, const std::optional<AiPendingUserChoiceContinuation>& continuation,
    const UserChoiceRebuild& rebuild);

}  // namespace mirel::agent
