#include "agent/completion/compaction_checkpoints.h"

#include <map>
#include <mutex>

#include "agent/history/committed_history.h"
#include "agent/history/history_view_projection.h"

namespace mirel::agent {
namespace {

struct CheckpointCache {
  std::mutex lock;
  std::map<std::string, std::vector<CompactionCheckpoint>> entries;
  // Set when a holder failed while it held the lock; the cache is then left alone.
  bool damaged = false;
};

CheckpointCache& cache() {
  static CheckpointCache instance;
  return instance;
}

std::vector<AiConversationHistoryMessage> apply_one(const CompactionCheckpoint& checkpoint,
                                                    std::vector<AiConversationHistoryMessage> history) {
  if (const auto* summary = std::get_if<SummaryCheckpoint>(&checkpoint)) {
    std::size_t i = 0;
    for (; i < history.size(); ++i) {
      const bool found = summary->boundary_id ? history[i].entry_id == summary->boundary_id
                                              : history_entry_identity(history[i]) == summary->boundary_fingerprint;
      if (found) break;
    }
    if (i == history.size()) return history;
    std::vector<AiConversationHistoryMessage> out{
        context_checkpoint_message(summary->summary, summary->boundary_fingerprint, summary->boundary_id)};
    out.insert(out.end(), std::make_move_iterator(history.begin() + static_cast<std::ptrdiff_t>(i)),
               std::make_move_iterator(history.end()));
    return out;
  }
  const auto& projection = std::get<ProjectionCheckpoint>(checkpoint);
  const std::size_t n = projection.identities.size();
  if (history.size() < n) return history;
  const std::vector<AiConversationHistoryMessage> prefix(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(n));
  auto identities = project_history_messages(prefix);
  if (!identities.ok() || *identities != projection.identities) return history;
  std::vector<AiConversationHistoryMessage> out = projection.replacement;
  out.insert(out.end(), std::make_move_iterator(history.begin() + static_cast<std::ptrdiff_t>(n)),
             std::make_move_iterator(history.end()));
  return out;
}

}  // namespace

std::string compaction_checkpoint_key(std::string_view session_id, provider::ApiKind api, std::string_view model) {
  return std::string(session_id) + "|" + std::string(provider::api_kind_pascal_name(api)) + "|" + std::string(model);
}

void remember_compaction_checkpoints(const std::string& key, const std::vector<CompactionCheckpoint>& checkpoints) {
  CheckpointCache& shared = cache();
  std::lock_guard guard(shared.lock);
  if (shared.damaged) return;
  try {
    if (shared.entries.size() >= kCompactionCheckpointCacheKeys && !shared.entries.contains(key)) shared.entries.clear();
    shared.entries[key] = checkpoints;
  } catch (...) {
    shared.damaged = true;
  }
}

std::vector<CompactionCheckpoint> cached_compaction_checkpoints(const std::string& key) {
  CheckpointCache& shared = cache();
  std::lock_guard guard(shared.lock);
  if (shared.damaged) return {};
  try {
    auto it = shared.entries.find(key);
    return it == shared.entries.end() ? std::vector<CompactionCheckpoint>{} : it->second;
  } catch (...) {
    shared.damaged = true;
    return {};
  }
}

void clear_compaction_checkpoint_cache() {
  CheckpointCache& shared = cache();
  std::lock_guard guard(shared.lock);
  shared.entries.clear();
}

std::vector<AiConversationHistoryMessage> apply_compaction_checkpoints(
    const std::vector<CompactionCheckpoint>& checkpoints, std::vector<AiConversationHistoryMessage> history) {
  for (const auto& checkpoint : checkpoints) history = apply_one(checkpoint, std::move(history));
  return history;
}

}  // namespace mirel::agent
