#pragma once
// Making a workspace version-2 primary (once per process, and again whenever another process has
// committed since), committing its documents through the journalled write path, and reporting
// its storage state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/sessions/primary_commit_journal.h"
#include "agent/sessions/session_result_records.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/store/session_store_lock.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct PrimarySwitch {
  std::string migration_state = "v2_primary";
  std::string storage_source = "v2";
  bool migrated = false;
};

// Leaves the workspace's document in the cache. `candidate` is used when nothing is stored.
Result<PrimarySwitch> switch_to_v2_primary(SessionStoreGuard& guard, const LegacyWorkspacePaths& paths,
                                           std::string_view key, const std::optional<json::Value>& candidate);

// Commits `document` (journal, logs, marker, guard) and caches it on success.
Status commit_and_cache_workspace(const std::filesystem::path& home, std::string_view key, json::Value document,
                                  const PrimaryCommitOptions& options);

// Reads only; an unreadable marker counts as none.
SessionStorageStatus inspect_v2_migration_state(const std::filesystem::path& home, std::string_view key,
                                                bool legacy_exists);

// "AI session directory has no profile root"
std::string no_profile_root_error();

}  // namespace mirel::agent
