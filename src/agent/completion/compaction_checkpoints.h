#pragma once
// The process-wide cache of committed compaction checkpoints: a session without a history view
// of its own gets its earlier compactions re-applied to each incoming history, so a later request
// starts from the compacted form instead of summarising again. One lock; at most 128
// conversations, and a new one beyond that empties the cache.

#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/compaction_records.h"

namespace mirel::agent {

inline constexpr std::size_t kCompactionCheckpointCacheKeys = 128;

// "{session}|{api kind}|{model}".
std::string compaction_checkpoint_key(std::string_view session_id, provider::ApiKind api, std::string_view model);

void remember_compaction_checkpoints(const std::string& key, const std::vector<CompactionCheckpoint>& checkpoints);
std::vector<CompactionCheckpoint> cached_compaction_checkpoints(const std::string& key);
// Empties the cache (tests).
void clear_compaction_checkpoint_cache();

// The checkpoints applied in order; a checkpoint whose boundary or prefix no longer matches
// leaves the history as it is.
std::vector<AiConversationHistoryMessage> apply_compaction_checkpoints(
    const std::vector<CompactionCheckpoint>& checkpoints, std::vector<AiConversationHistoryMessage> history);

}  // namespace mirel::agent
