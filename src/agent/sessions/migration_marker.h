#pragma once
// `migration.json` of a version-2 workspace folder: the plain, pretty-printed record that a
// primary commit finished and of the facts it committed. Rewriting equal facts leaves the file,
// and so its `completedAt`, untouched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent {

struct MigrationMarker {
  std::uint32_t marker_version = 1;
  std::uint32_t event_log_format_version = 2;
  std::uint32_t compatibility_layout_version = 2;
  std::string workspace_key;
  std::string workspace_hash;
  std::string state;
  bool complete = false;
  std::uint64_t source_revision = 0;
  std::string source_digest;
  std::string materialized_digest;
  std::string workspace_state_digest;
  std::uint64_t workspace_last_seq = 0;
  std::uint64_t session_count = 0;
  std::uint64_t run_count = 0;
  std::uint64_t completed_at = 0;

  friend bool operator==(const MigrationMarker&, const MigrationMarker&) = default;
};
MIREL_RECORD(MigrationMarker, "MigrationMarker", field(&MigrationMarker::marker_version, "markerVersion", required),
             field(&MigrationMarker::event_log_format_version, "eventLogFormatVersion", required),
             field(&MigrationMarker::compatibility_layout_version, "compatibilityLayoutVersion", required),
             field(&MigrationMarker::workspace_key, "workspaceKey", required),
             field(&MigrationMarker::workspace_hash, "workspaceHash", required),
             field(&MigrationMarker::state, "state", required), field(&MigrationMarker::complete, "complete", required),
             field(&MigrationMarker::source_revision, "sourceRevision", required),
             field(&MigrationMarker::source_digest, "sourceDigest", required),
             field(&MigrationMarker::materialized_digest, "materializedDigest", required),
             field(&MigrationMarker::workspace_state_digest, "workspaceStateDigest", required),
             field(&MigrationMarker::workspace_last_seq, "workspaceLastSeq", required),
             field(&MigrationMarker::session_count, "sessionCount", required),
             field(&MigrationMarker::run_count, "runCount", required),
             field(&MigrationMarker::completed_at, "completedAt", required));

// The facts a commit passes; the writer adds the versions and `complete`.
struct MigrationMarkerFacts {
  std::string workspace_key;
  std::string workspace_hash;
  std::string state = "v2_primary";
  std::string source_digest;
  std::string materialized_digest;
  std::string workspace_state_digest;
  std::uint64_t source_revision = 0;
  std::uint64_t workspace_last_seq = 0;
  std::uint64_t session_count = 0;
  std::uint64_t run_count = 0;
  std::uint64_t completed_at = 0;
};

// None when the folder has no marker; an error when it cannot be read or is not valid.
Result<std::optional<MigrationMarker>> read_migration_marker(const std::filesystem::path& workspace_directory);
// The marker now on disk: the stored one when only `completedAt` would change.
Result<MigrationMarker> write_migration_marker(const std::filesystem::path& workspace_directory,
                                               const MigrationMarkerFacts& facts);

}  // namespace mirel::agent
