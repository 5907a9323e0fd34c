#pragma once
// Measuring a candidate history against the model's context window: the request body the
// completion would send with that history (built, projected, never sent), its estimate anchored
// on the provider's last reported usage, and the budget line of a compaction step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/compaction_records.h"
#include "agent/completion/context_budget.h"
#include "agent/completion/model_input.h"

namespace mirel::agent {

struct RequestBodyEstimate {
  std::uint64_t input_tokens = 0;
  std::uint64_t body_bytes = 0;
  ModelInputProjection projection;
};

// Does not fail.
RequestBodyEstimate estimate_request_body_for_history(const ContextBudgetRequest& request,
                                                      const CompletionState& state,
                                                      const std::vector<AiConversationHistoryMessage>& history);

// The history's estimate with the newest usage of the request's kind (else the persisted stats)
// as anchor.
ContextBudgetEstimate estimate_history_with_usage_anchor(const ContextBudgetRequest& request,
                                                         const CompletionState& state,
                                                         const std::vector<AiConversationHistoryMessage>& history);

ContextBudgetNumbers request_budget_numbers(const ContextBudgetRequest& request);

// The "AI context compaction budget ..." line at DEBUG.
void log_compaction_budget(const ContextBudgetRequest& request, std::string_view phase, std::uint64_t fixed_input,
                           std::optional<std::uint64_t> estimated_after);

// Saturating arithmetic of token counts.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b);

}  // namespace mirel::agent
