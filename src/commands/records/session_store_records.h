#pragma once
// The answer of the session store inspection (`ai_inspect_session_store`, and the agent command
// line's inspection mode). Written only: every key always, absent values as null, lists as [].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace mirel::commands {

// One legacy store file that holds the session; `format` is "workspace_json" (a whole workspace)
// or "session_shard" (one session of a split workspace).
struct CatalogEntryReport {
  std::string path;
  std::string format;
  std::optional<std::string> workspace_key;
  bool active = false;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::uint64_t> message_count;
  std::optional<std::uint64_t> run_count;
  std::optional<std::string> digest;
  std::optional<std::string> workspace_digest;
};
MIREL_RECORD(CatalogEntryReport, "CatalogEntryReport",
             field(&CatalogEntryReport::path, "path", required),
             field(&CatalogEntryReport::format, "format", required),
             field(&CatalogEntryReport::workspace_key, "workspaceKey", optional),
             field(&CatalogEntryReport::active, "active", required),
             field(&CatalogEntryReport::updated_at, "updatedAt", optional),
             field(&CatalogEntryReport::message_count, "messageCount", optional),
             field(&CatalogEntryReport::run_count, "runCount", optional),
             field(&CatalogEntryReport::digest, "digest", optional),
             field(&CatalogEntryReport::workspace_digest, "workspaceDigest", optional));

// The version-2 checks of one workspace: marker, reconstruction, catalog row, snapshot and log.
// A flag that is none was not compared.
struct V2StorageDiagnostics {
  std::optional<std::string> workspace_key;
  std::string workspace_hash;
  std::string migration_state;
  std::optional<std::string> catalog_migration_state;
  std::string migration_marker_path;
  bool migration_marker_exists = false;
  bool migration_marker_valid = false;
  bool migration_complete = false;
  std::optional<std::uint64_t> migration_source_revision;
  std::optional<std::string> migration_source_digest;
  std::optional<std::string> migration_materialized_digest;
  std::optional<bool> migration_marker_matches_reconstruction;
  std::optional<std::string> migration_marker_error;
  bool workspace_reconstruction_valid = false;
  std::optional<std::string> workspace_reconstruction_digest;
  std::optional<std::uint64_t> workspace_reconstruction_session_count;
  std::optional<std::uint64_t> workspace_reconstruction_run_count;
  std::optional<std::string> workspace_reconstruction_error;
  std::optional<std::uint64_t> catalog_updated_at;
  std::optional<std::uint64_t> catalog_last_seq;
  std::optional<std::string> catalog_digest;
  std::optional<std::string> catalog_snapshot_path;
  std::string snapshot_path;
  bool snapshot_exists = false;
  bool snapshot_valid = false;
  std::optional<std::uint64_t> snapshot_last_seq;
  std::optional<std::uint64_t> snapshot_updated_at;
  std::optional<std::string> snapshot_digest;
  std::optional<bool> snapshot_matches_catalog;
  std::optional<std::string> snapshot_error;
  std::string log_path;
  bool log_exists = false;
  bool log_valid = false;
  std::optional<std::uint64_t> log_last_seq;
  bool log_truncated_tail = false;
  std::optional<std::string> log_digest;
  std::optional<bool> log_matches_snapshot;
  std::optional<std::string> log_error;
};
MIREL_RECORD(V2StorageDiagnostics, "V2StorageDiagnostics",
             field(&V2StorageDiagnostics::workspace_key, "workspaceKey", optional),
             field(&V2StorageDiagnostics::workspace_hash, "workspaceHash", required),
             field(&V2StorageDiagnostics::migration_state, "migrationState", required),
             field(&V2StorageDiagnostics::catalog_migration_state, "catalogMigrationState", optional),
             field(&V2StorageDiagnostics::migration_marker_path, "migrationMarkerPath", required),
             field(&V2StorageDiagnostics::migration_marker_exists, "migrationMarkerExists", required),
             field(&V2StorageDiagnostics::migration_marker_valid, "migrationMarkerValid", required),
             field(&V2StorageDiagnostics::migration_complete, "migrationComplete", required),
             field(&V2StorageDiagnostics::migration_source_revision, "migrationSourceRevision", optional),
             field(&V2StorageDiagnostics::migration_source_digest, "migrationSourceDigest", optional),
             field(&V2StorageDiagnostics::migration_materialized_digest, "migrationMaterializedDigest", optional),
             field(&V2StorageDiagnostics::migration_marker_matches_reconstruction, "migrationMarkerMatchesReconstruction", optional),
             field(&V2StorageDiagnostics::migration_marker_error, "migrationMarkerError", optional),
             field(&V2StorageDiagnostics::workspace_reconstruction_valid, "workspaceReconstructionValid", required),
             field(&V2StorageDiagnostics::workspace_reconstruction_digest, "workspaceReconstructionDigest", optional),
             field(&V2StorageDiagnostics::workspace_reconstruction_session_count, "workspaceReconstructionSessionCount", optional),
             field(&V2StorageDiagnostics::workspace_reconstruction_run_count, "workspaceReconstructionRunCount", optional),
             field(&V2StorageDiagnostics::workspace_reconstruction_error, "workspaceReconstructionError", optional),
             field(&V2StorageDiagnostics::catalog_updated_at, "catalogUpdatedAt", optional),
             field(&V2StorageDiagnostics::catalog_last_seq, "catalogLastSeq", optional),
             field(&V2StorageDiagnostics::catalog_digest, "catalogDigest", optional),
             field(&V2StorageDiagnostics::catalog_snapshot_path, "catalogSnapshotPath", optional),
             field(&V2StorageDiagnostics::snapshot_path, "snapshotPath", required),
             field(&V2StorageDiagnostics::snapshot_exists, "snapshotExists", required),
             field(&V2StorageDiagnostics::snapshot_valid, "snapshotValid", required),
             field(&V2StorageDiagnostics::snapshot_last_seq, "snapshotLastSeq", optional),
             field(&V2StorageDiagnostics::snapshot_updated_at, "snapshotUpdatedAt", optional),
             field(&V2StorageDiagnostics::snapshot_digest, "snapshotDigest", optional),
             field(&V2StorageDiagnostics::snapshot_matches_catalog, "snapshotMatchesCatalog", optional),
             field(&V2StorageDiagnostics::snapshot_error, "snapshotError", optional),
             field(&V2StorageDiagnostics::log_path, "logPath", required),
             field(&V2StorageDiagnostics::log_exists, "logExists", required),
             field(&V2StorageDiagnostics::log_valid, "logValid", required),
             field(&V2StorageDiagnostics::log_last_seq, "logLastSeq", optional),
             field(&V2StorageDiagnostics::log_truncated_tail, "logTruncatedTail", required),
             field(&V2StorageDiagnostics::log_digest, "logDigest", optional),
             field(&V2StorageDiagnostics::log_matches_snapshot, "logMatchesSnapshot", optional),
             field(&V2StorageDiagnostics::log_error, "logError", optional));

// One digest difference between the stores.
struct StorageDivergence {
  std::optional<std::string> workspace_key;
  std::string scope;
  std::string reason;
  std::optional<std::string> legacy_digest;
  std::optional<std::string> v2_digest;
};
MIREL_RECORD(StorageDivergence, "StorageDivergence",
             field(&StorageDivergence::workspace_key, "workspaceKey", optional),
             field(&StorageDivergence::scope, "scope", required),
             field(&StorageDivergence::reason, "reason", required),
             field(&StorageDivergence::legacy_digest, "legacyDigest", optional),
             field(&StorageDivergence::v2_digest, "v2Digest", optional));

// Where the session store keeps one session and how the legacy and version-2 stores agree. The
// short words (`source`, `migrationState`, `consistency`, ...) are the inspection's own.
struct SessionSourceReport {
  std::string session_id;
  std::string profile_root;
  std::string source;
  std::string primary_source;
  std::optional<std::string> fallback_source;
  bool v2_primary_enabled = false;
  bool shadow_writes_enabled = false;
  bool legacy_mirror_pending = false;
  std::string migration_state;
  std::string consistency;
  std::optional<std::int64_t> catalog_schema_version;
  std::optional<std::string> catalog_error;
  std::vector<CatalogEntryReport> legacy;
  std::vector<V2StorageDiagnostics> v2;
  std::vector<StorageDivergence> divergences;
  std::vector<std::string> warnings;
};
MIREL_RECORD(SessionSourceReport, "SessionSourceReport",
             field(&SessionSourceReport::session_id, "sessionId", required),
             field(&SessionSourceReport::profile_root, "profileRoot", required),
             field(&SessionSourceReport::source, "source", required),
             field(&SessionSourceReport::primary_source, "primarySource", required),
             field(&SessionSourceReport::fallback_source, "fallbackSource", optional),
             field(&SessionSourceReport::v2_primary_enabled, "v2PrimaryEnabled", required),
             field(&SessionSourceReport::shadow_writes_enabled, "shadowWritesEnabled", required),
             field(&SessionSourceReport::legacy_mirror_pending, "legacyMirrorPending", required),
             field(&SessionSourceReport::migration_state, "migrationState", required),
             field(&SessionSourceReport::consistency, "consistency", required),
             field(&SessionSourceReport::catalog_schema_version, "catalogSchemaVersion", optional),
             field(&SessionSourceReport::catalog_error, "catalogError", optional),
             field(&SessionSourceReport::legacy, "legacy", required),
             field(&SessionSourceReport::v2, "v2", required),
             field(&SessionSourceReport::divergences, "divergences", required),
             field(&SessionSourceReport::warnings, "warnings", required));

}  // namespace mirel::commands
