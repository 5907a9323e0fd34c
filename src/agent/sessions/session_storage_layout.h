#pragma once
// Where the session store keeps a workspace's data: the workspace key, its hash, every file and
// folder name under the profile folder, and the two whole-file writers.
//
// Keys on Linux keep their bytes: white space around them and a trailing "/" (never the root's)
// are trimmed; there are no "\\?\" prefixes here, so a key has no older alias forms.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::agent {

inline constexpr std::string_view kNoWorkspaceKey = "__no_workspace__";

Result<std::string> normalize_workspace_key(std::string_view workspace_path);
// 64-bit FNV-1a of the key's bytes as 16 lowercase hex digits.
std::string workspace_hash(std::string_view key);
// The SHA-256 of the session id as 64 lowercase hex digits: a session id is never a path component.
std::string v2_session_directory_name(std::string_view session_id);

struct LegacyWorkspacePaths {
  std::filesystem::path root;
  std::filesystem::path single_file;  // <root>/<hash>.json
  std::filesystem::path split_directory;  // <root>/<hash>
  std::filesystem::path split_index;  // <root>/<hash>/index.json
};

// Fails with the recovery text while a confirmed backup recovery of the workspace is unfinished.
Status ensure_no_pending_recovery(const std::filesystem::path& legacy_root, std::string_view workspace_key);
Result<LegacyWorkspacePaths> legacy_workspace_paths(const std::filesystem::path& legacy_root,
                                                    std::string_view workspace_key);

std::filesystem::path legacy_sessions_root(const std::filesystem::path& home);
std::filesystem::path v2_sessions_root(const std::filesystem::path& home);
std::filesystem::path v2_workspace_directory(const std::filesystem::path& home, std::string_view key);
std::filesystem::path v2_workspace_log_path(const std::filesystem::path& home, std::string_view key);
std::filesystem::path v2_session_directory(const std::filesystem::path& workspace_directory,
                                           std::string_view session_id);

inline constexpr std::string_view kV2WorkspaceLogName = "workspace.jsonl.zst";
inline constexpr std::string_view kV2WorkspaceSnapshotName = "workspace.snapshot.json.zst";
inline constexpr std::string_view kV2SessionLogName = "session.jsonl.zst";
inline constexpr std::string_view kV2SessionSnapshotName = "snapshot.json.zst";
inline constexpr std::string_view kV2MigrationMarkerName = "migration.json";
inline constexpr std::string_view kV2PrimaryGuardName = "primary.enabled";
inline constexpr std::string_view kV2PrimaryCommitJournalName = "primary-commit.json.zst";

// Reads a whole store file of at most `max_bytes` without following a link at its last component;
// none when it does not exist. Errors are the bare reason; callers name the file.
Result<std::optional<std::string>> read_store_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Whole-file replacement (temporary sibling, flush, rename, folder flush) with the legacy store's
// texts, and with the version-2 texts that name `label`.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
Status write_v2_file_atomically(const std::filesystem::path& path, std::string_view bytes, std::string_view label);

}  // namespace mirel::agent
