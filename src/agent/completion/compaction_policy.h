#pragma once
// The rules every compaction step shares: the policy key that names the same situation between
// attempts, one compaction attempt (summary, then commit) with the failure memory that refuses a
// repeat that cannot succeed, and the admission check that keeps an oversized request from ever
// being sent.

#include <string>

#include "agent/completion/compaction_commit.h"

namespace mirel::agent {

// SHA-256 (hex) of the canonical policy document of the request.
std::string compaction_policy_key(const ContextBudgetRequest& request, const CompletionState& state);

Result<ContextCompactionResult> run_compaction_attempt(const ContextBudgetRequest& request,
                                                       const std::vector<AiConversationHistoryMessage>& history,
                                                       const ContextCompactionPlan& plan, bool repeat_check,
                                                       CompletionState& state);

// Refuses a main or recovery request over the input ceiling, or (managed account) over the 12 MiB
// body limit; logs the decision.
Status admit_context_input(const ContextBudgetRequest& request, const ContextBudgetEstimate& estimate);

}  // namespace mirel::agent
