#pragma once
// The journal of a primary commit: everything a commit of a legacy workspace document into the
// version-2 store needs, written to `primary-commit.json.zst` before the commit starts and removed
// when it has finished, so an interrupted commit is performed again from it. Repeating a commit
// is safe: an unchanged log gets no event and an equal marker is kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/sessions/migration_marker.h"
#include "base/clock.h"
#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

struct PrimaryCommitSession {
  std::string session_id;
  json::Value state;  // {"session": …, "runs": […]}
  std::uint64_t updated_at = 0;
};
MIREL_RECORD(PrimaryCommitSession, "PrimaryCommitSession",
             field(&PrimaryCommitSession::session_id, "sessionId", required),
             field(&PrimaryCommitSession::state, "state", required),
             field(&PrimaryCommitSession::updated_at, "updatedAt", required));

struct PrimaryCommitJournal {
  std::uint32_t journal_version = 1;
  std::uint32_t event_log_format_version = 2;
  std::string workspace_key;
  std::string workspace_hash;
  std::uint64_t source_revision = 0;
  std::string source_digest;
  json::Value workspace_state;
  std::vector<PrimaryCommitSession> sessions;
  std::vector<std::string> deleted_session_ids;
  std::uint64_t session_count = 0;
  std::uint64_t run_count = 0;
  std::uint64_t created_at = 0;
};
MIREL_RECORD(PrimaryCommitJournal, "PrimaryCommitJournal",
             field(&PrimaryCommitJournal::journal_version, "journalVersion", required),
             field(&PrimaryCommitJournal::event_log_format_version, "eventLogFormatVersion", required),
             field(&PrimaryCommitJournal::workspace_key, "workspaceKey", required),
             field(&PrimaryCommitJournal::workspace_hash, "workspaceHash", required),
             field(&PrimaryCommitJournal::source_revision, "sourceRevision", required),
             field(&PrimaryCommitJournal::source_digest, "sourceDigest", required),
             field(&PrimaryCommitJournal::workspace_state, "workspaceState", required),
             field(&PrimaryCommitJournal::sessions, "sessions", required),
             field(&PrimaryCommitJournal::deleted_session_ids, "deletedSessionIds", required),
             field(&PrimaryCommitJournal::session_count, "sessionCount", required),
             field(&PrimaryCommitJournal::run_count, "runCount", required),
             field(&PrimaryCommitJournal::created_at, "createdAt", required));

struct PrimaryCommitOptions {
  bool verify = true;  // load the committed workspace back and compare it with the source
  bool sparse_snapshots = false;  // session snapshots only at seq 1 and every sixteenth event
  const Clock* clock = nullptr;  // system clock if unset
};

// What a finished commit wrote, for the primary guard and the catalog rows written after it.
struct PrimaryCommitResult {
  MigrationMarker marker;
  struct Session {
    std::string session_id;
    std::string digest;
    std::uint64_t last_seq = 0;
  };
  std::vector<Session> sessions;
};

// Checks the legacy document and derives the journal from it.
Result<PrimaryCommitJournal> build_primary_commit_journal(std::string_view workspace_key, const json::Value& document,
                                                          std::uint64_t now_ms);

Result<std::optional<PrimaryCommitJournal>> read_primary_commit_journal(const std::filesystem::path& workspace_directory);
Status remove_primary_commit_journal(const std::filesystem::path& workspace_directory);

// The commit steps from a journal: session logs, workspace log, optional reconstruction check and
// the migration marker.
Result<PrimaryCommitResult> commit_v2_primary_workspace(const std::filesystem::path& workspace_directory,
                                                        const PrimaryCommitJournal& journal,
                                                        const PrimaryCommitOptions& options = {});

// Builds and writes the journal below `home`, commits from it and removes it.
Result<PrimaryCommitResult> write_primary_commit_journal(const std::filesystem::path& home,
                                                         std::string_view workspace_key, const json::Value& document,
                                                         const PrimaryCommitOptions& options = {});

}  // namespace mirel::agent
