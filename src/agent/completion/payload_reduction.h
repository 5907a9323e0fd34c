#pragma once
// Making a request smaller without a model call: the bulky payloads of older, completed tool
// batches are pruned and the images of older tool-image observations are replaced by a short
// note. Every change is a durable decision of the session's history view (so the store keeps the
// whole conversation) and is committed only when it lowers the estimate.

#include <cstdint>
#include <vector>

#include "agent/completion/compaction_records.h"

namespace mirel::agent {

inline constexpr std::string_view kOffloadedImageNote =
    "[mirel_ai offloaded image observation]\nAn older tool image was shown to the model earlier and has been "
    "offloaded from history to save context. Capture or present it again if visual inspection is needed.";

enum class PayloadReductionOutcome : std::uint8_t { NotReduced = 0, Reduced = 1, ReducedWithinLimits = 2 };

// `history` is replaced by the reduced history when a reduction is committed.
Result<PayloadReductionOutcome> reduce_context_payload(const ContextBudgetRequest& request,
                                                       std::vector<AiConversationHistoryMessage>& history,
                                                       std::uint64_t tokens_before, std::uint64_t token_limit,
                                                       bool body_limit_applies, std::uint64_t body_limit,
                                                       CompactionReason reason, CompletionState& state);

}  // namespace mirel::agent
