#pragma once
// One provider completion of an agent turn kept inside the model's context window: the history
// gets the session's earlier compactions, the prepared user message and the automatic context;
// the request is estimated against the provider's last usage; older history is pruned and, when
// that is not enough, summarised into a checkpoint (proactively, on the user's request, or once
// after the provider reports an overflow); and a request that cannot fit is refused before it is
// sent. Every compaction step is reported as `context_compaction_*` events.

#include <vector>

#include "agent/completion/compaction_records.h"

namespace mirel::agent {

// `history` is replaced in place by each successful compaction.
Result<ProviderCallOutcome> complete_within_context_budget(const ContextBudgetRequest& request,
                                                           std::vector<AiConversationHistoryMessage>& history,
                                                           CompletionState& state);

}  // namespace mirel::agent
