#include "agent/sessions/store/primary_switch.h"

#include <system_error>

#include "agent/sessions/migration_marker.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/v2_state_loader.h"
#include "agent/sessions/store/legacy_workspace_files.h"
#include "agent/sessions/store/v2_workspace_cache.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

V2CacheStamp stamp_of(const MigrationMarker& marker) { return {marker.workspace_last_seq, marker.source_digest}; }

// A cached document is used only while the marker on disk is still the one it was stored under
// and no other process left a journal behind.
bool cache_is_current(const fs::path& directory, const V2CacheStamp& stamp) {
  if (exists_no_follow(directory / kV2PrimaryCommitJournalName)) return false;
  auto marker = read_migration_marker(directory);
  return marker.ok() && marker->has_value() && (*marker)->state == "v2_primary" && stamp_of(**marker) == stamp;
}

Status commit_imported(const fs::path& home, std::string_view key, json::Value document) {
  PrimaryCommitOptions options;
  options.verify = true;
  return commit_and_cache_workspace(home, key, std::move(document), options);
}

}  // namespace

std::string no_profile_root_error() { return "AI session directory has no profile root"; }

Status commit_and_cache_workspace(const fs::path& home, std::string_view key, json::Value document,
                                  const PrimaryCommitOptions& options) {
  auto committed = write_primary_commit_journal(home, key, document, options);
  if (!committed.ok()) return committed.failure();
  insert_v2_workspace_state(home, workspace_hash(key), {std::move(document), stamp_of(committed->marker)});
  return {};
}

Result<PrimarySwitch> switch_to_v2_primary(SessionStoreGuard& guard, const LegacyWorkspacePaths& paths,
                                           std::string_view key, const std::optional<json::Value>& candidate) {
  const fs::path home = paths.root.parent_path();
  if (home.empty()) return fail(no_profile_root_error());
  MIREL_TRY(guard.hold_profile(home));
  const std::string hash = workspace_hash(key);
  const fs::path directory = v2_workspace_directory(home, key);
  PrimarySwitch result;

  if (auto stamp = cached_v2_workspace_stamp(home, hash)) {
    if (cache_is_current(directory, *stamp)) return result;
    take_v2_workspace_state_entry(home, key);
  }

  if (exists_no_follow(directory / kV2PrimaryCommitJournalName)) {
    auto finished = finish_interrupted_primary_commit(directory, key);
    if (!finished.ok()) return finished.failure();
  }

  auto marker = read_migration_marker(directory);
  const auto fallback = [&] { return candidate ? *candidate : new_empty_workspace_document(key); };
  if (marker.ok() && !marker->has_value()) {
    auto legacy = load_legacy_workspace_value(paths, key);
    if (!legacy.ok()) return legacy.failure();
    result.migrated = legacy->has_value();
    MIREL_TRY(commit_imported(home, key, legacy->has_value() ? std::move(**legacy) : fallback()));
    return result;
  }
  if (!marker.ok()) {
    if (exists_no_follow(directory / kV2PrimaryGuardName))
      return fail("V2 primary session storage is invalid and Legacy data was preserved: " + marker.error().message);
    auto legacy = load_legacy_workspace_value(paths, key);
    if (!legacy.ok()) return legacy.failure();
    if (!legacy->has_value())
      return fail("V2 session candidate is invalid and no Legacy source is available: " + marker.error().message);
    write_diagnostic_log("WARN", "Discarding an invalid pre-primary v2 marker during legacy migration workspaceHash=" +
                                     hash + " error=" + marker.error().message);
    result.migrated = true;
    MIREL_TRY(commit_imported(home, key, std::move(**legacy)));
    return result;
  }
  if ((*marker)->state != "v2_primary") {
    auto legacy = load_legacy_workspace_value(paths, key);
    if (!legacy.ok()) return legacy.failure();
    json::Value document;
    if (legacy->has_value()) {
      document = std::move(**legacy);
    } else if (exists_no_follow(directory / kV2WorkspaceLogName)) {
      auto rebuilt = load_v2_workspace_state(directory, std::string(key));
      if (!rebuilt.ok()) return rebuilt.failure();
      document = std::move(rebuilt->document);
    } else {
      document = fallback();
    }
    result.migrated = true;
    MIREL_TRY(commit_imported(home, key, std::move(document)));
    return result;
  }
  auto rebuilt = load_v2_workspace_state(directory, std::string(key));
  if (!rebuilt.ok()) return rebuilt.failure();
  MIREL_TRY(check_marker_matches_reconstruction(**marker, *rebuilt));
  MIREL_TRY(write_primary_guard(directory, key));
  insert_v2_workspace_state(home, hash, {std::move(rebuilt->document), stamp_of(**marker)});
  return result;
}

SessionStorageStatus inspect_v2_migration_state(const fs::path& home, std::string_view key, bool legacy_exists) {
  const fs::path directory = v2_workspace_directory(home, key);
  SessionStorageStatus status;
  auto marker = read_migration_marker(directory);
  if (marker.ok() && marker->has_value()) {
    if ((*marker)->state == "v2_primary") {
      status.migration_state = "v2_primary";
      status.primary_source = "v2";
      status.requires_migration = false;
    } else {
      status.migration_state = (*marker)->state;
      status.primary_source = legacy_exists ? "legacy_json" : "none";
      status.requires_migration = true;
    }
  } else if (legacy_exists) {
    status.migration_state = "legacy_only";
    status.primary_source = "legacy_json";
    status.requires_migration = true;
  } else {
    status.migration_state = "new_workspace";
    status.primary_source = "none";
    status.requires_migration = exists_no_follow(directory / kV2WorkspaceLogName) ||
                                exists_no_follow(directory / kV2PrimaryCommitJournalName);
  }
  return status;
}

}  // namespace mirel::agent
