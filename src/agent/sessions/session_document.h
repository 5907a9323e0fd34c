#pragma once
// Small operations on legacy workspace documents and session files shared by the session store.
// Session ids given by callers are matched against trimmed, non-blank stored ids, byte for byte.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// Pretty JSON (two-space indentation, sorted keys) and one final line feed.
Result<std::string> format_workspace_document(const json::Value& document);
// None when the file does not exist.
Result<std::optional<std::string>> read_session_file_text(const std::filesystem::path& path);
// Renames a merged legacy source to "<name>.migrated", else "<name>.migrated.<n>" (first free n from 1).
Status archive_migrated_source(const std::filesystem::path& path);
// Older spellings of a key. Linux keys never had any ("\\?\" forms are Windows only): always empty.
std::vector<std::string> workspace_key_aliases(std::string_view key);
// The first 12 hex digits of the id's SHA-256: stands for the id in log lines.
std::string session_log_digest(std::string_view session_id);

struct WorkspaceSessionMatch {
  json::Value session;
  std::vector<json::Value> runs;
};
// `session_id` already trimmed.
std::optional<WorkspaceSessionMatch> find_workspace_session(const json::Value& document, std::string_view session_id);
json::Value new_empty_workspace_document(std::string_view workspace_key);
bool is_session_deleted(const json::Value& document, std::string_view session_id);

}  // namespace mirel::agent
