#include "agent/sessions/session_document.h"

#include <system_error>

#include "agent/sessions/session_storage_layout.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

bool member_matches(const json::Value& element, std::string_view key, std::string_view id) {
  if (!element.is_object()) return false;
  auto found = element.find(key);
  if (found == element.end() || !found->is_string()) return false;
  std::string_view trimmed = trim_unicode_whitespace(found->get_ref<const std::string&>());
  return !trimmed.empty() && trimmed == id;
}

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

Result<std::string> format_workspace_document(const json::Value& document) {
  std::string text = json::write_pretty(document);
  text.push_back('\n');
  return text;
}

Result<std::optional<std::string>> read_session_file_text(const fs::path& path) {
  // Legacy documents are read whole; the store never wrote one near this size.
  constexpr std::uint64_t kMaxDocumentBytes = 1ULL << 30;
  auto text = read_store_file(path, kMaxDocumentBytes);
  if (!text.ok()) return fail("Unable to read AI session file: " + text.error().message);
  if (text->has_value() && !is_valid_utf8(**text))
    return fail("Unable to read AI session file: stream did not contain valid UTF-8");
  return text;
}

Status archive_migrated_source(const fs::path& path) {
  if (!path_exists(path)) return {};
  if (!path.has_parent_path()) return fail("AI session migration path has no parent directory");
  const std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return fail("AI session migration path has no file name");
  fs::path target = path.parent_path() / (name + ".migrated");
  for (std::uint64_t counter = 1; path_exists(target); ++counter)
    target = path.parent_path() / (name + ".migrated." + std::to_string(counter));
  std::error_code error;
  fs::rename(path, target, error);
  if (error) return fail("Unable to archive migrated AI session path: " + error.message());
  return {};
}

std::vector<std::string> workspace_key_aliases(std::string_view) { return {}; }

std::string session_log_digest(std::string_view session_id) { return sha256_hex(session_id).substr(0, 12); }

std::optional<WorkspaceSessionMatch> find_workspace_session(const json::Value& document, std::string_view session_id) {
  if (!document.is_object()) return std::nullopt;
  auto sessions = document.find("sessions");
  if (sessions == document.end() || !sessions->is_array()) return std::nullopt;
  for (const json::Value& session : *sessions) {
    if (!member_matches(session, "id", session_id)) continue;
    WorkspaceSessionMatch match{session, {}};
    auto runs = document.find("runs");
    if (runs != document.end() && runs->is_array())
      for (const json::Value& run : *runs)
        if (member_matches(run, "sessionId", session_id)) match.runs.push_back(run);
    return match;
  }
  return std::nullopt;
}

json::Value new_empty_workspace_document(std::string_view workspace_key) {
  json::Value document = json::Value::object();
  document["version"] = 1;
  document["workspaceKey"] = std::string(workspace_key);
  document["activeSessionId"] = "";
  document["sessions"] = json::Value::array();
  document["runs"] = json::Value::array();
  document["deletedSessions"] = json::Value::array();
  document["updatedAt"] = 0;
  return document;
}

bool is_session_deleted(const json::Value& document, std::string_view session_id) {
  if (!document.is_object()) return false;
  auto deleted = document.find("deletedSessions");
  if (deleted == document.end() || !deleted->is_array()) return false;
  for (const json::Value& tombstone : *deleted)
    if (member_matches(tombstone, "id", session_id)) return true;
  return false;
}

}  // namespace mirel::agent
