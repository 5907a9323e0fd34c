#pragma once
// The journal of a primary commit: everything a commit of a legacy workspace document into the
// version-2 store needs, written to `primary-commit.json.zst` before the commit starts and removed
// when it has finished, so an interrupted commit is performed again from it. Repeating a commit
// is safe: an unchanged log gets no event and an equal marker is kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/sessions/migration_marker.h"
#include "agent/sessions/v2_state_loader.h"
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

// Which sessions a commit carries: all of the document's, the named ones (ids compared exactly),
// or none (a deletion commits only the workspace state).
struct PrimaryCommitScope {
  enum class Kind { whole_workspace, named_sessions, deletion };
  Kind kind = Kind::whole_workspace;
  std::set<std::string> session_ids;  // for named_sessions
};

struct PrimaryCommitOptions {
  bool verify = true;  // load the committed workspace back and compare it with the source
  bool sparse_snapshots = false;  // session snapshots only at seq 1 and every sixteenth event
  const Clock* clock = nullptr;  // system clock if unset
  PrimaryCommitScope scope;  // for write_primary_commit_journal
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
                                                          std::uint64_t now_ms, const PrimaryCommitScope& scope = {});

Result<std::optional<PrimaryCommitJournal>> read_primary_commit_journal(const std::filesystem::path& workspace_directory);
Status remove_primary_commit_journal(const std::filesystem::path& workspace_directory);

// The commit steps from a journal: session logs, workspace log, optional reconstruction check, the
// migration marker and the primary guard. The catalog rows are the caller's, from the result.
Result<PrimaryCommitResult> commit_v2_primary_workspace(const std::filesystem::path& workspace_directory,
                                                        const PrimaryCommitJournal& journal,
                                                        const PrimaryCommitOptions& options = {});

// "version=1\nworkspaceHash={hash}\n" in `primary.enabled`: the version-2 data is authoritative.
Status write_primary_guard(const std::filesystem::path& workspace_directory, std::string_view workspace_key);

// Whether a "v2_primary" marker still describes what the version-2 logs rebuild to.
Status check_marker_matches_reconstruction(const MigrationMarker& marker, const LoadedV2Workspace& rebuilt);

// Performs again, verified, a commit whose journal is still in `workspace_directory`, then removes
// the journal; none when there was no journal.
Result<std::optional<PrimaryCommitResult>> finish_interrupted_primary_commit(
    const std::filesystem::path& workspace_directory, std::string_view workspace_key,
    const PrimaryCommitOptions& options = {});

// Builds and writes the journal below `home`, commits from it and removes it.
Result<PrimaryCommitResult> write_primary_commit_journal(const std::filesystem::path& home,
                                                         std::string_view workspace_key, const json::Value& document,
                                                         const PrimaryCommitOptions& options = {});

}  // namespace mirel::agent
