#pragma once
// Re-checks, before a model round, that every historical workspace tool result the model will see
// is bound to the request that produced it. Batches that verify are kept; damaged stored projections
// of provider-native batches are re-frozen; anything that cannot be trusted is replaced by an
// evidence-unavailable instruction. Writes nothing: the caller decides what to commit.

#include <cstddef>
#include <string_view>
#include <vector>

#include "agent/records/history_message.h"
#include "base/result.h"

namespace mirel::agent {

// The message that stands where historical evidence cannot be trusted:
// "runtime:historyUnavailable:{identity}", saying why and that nothing may be inferred from it.
AiConversationHistoryMessage history_unavailable_instruction(std::string_view identity, std::string_view reason);

struct VerifiedHistory {
  std::vector<AiConversationHistoryMessage> messages;
  std::size_t rebuilt_or_isolated = 0;  // isolation messages plus results repaired in kept batches
};

// A batch is kept unchanged only when its results pair one to one with the requested calls and
// each names its call; anything else goes through the slow path (repair, isolation, or the
// incomplete-batch error).
Result<VerifiedHistory> verify_historical_tool_batch(const std::vector<AiConversationHistoryMessage>& history);

// Whether the history holds a result for the call that was replaced by HISTORICAL_RESULT_UNAVAILABLE.
bool has_unavailable_historical_result(const std::vector<AiConversationHistoryMessage>& history,
                                       const WorkspaceToolCall& call);

}  // namespace mirel::agent
