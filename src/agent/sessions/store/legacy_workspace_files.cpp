#include "agent/sessions/store/legacy_workspace_files.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "agent/sessions/session_document.h"
#include "agent/sessions/store/workspace_merge.h"
#include "base/utf.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

Result<json::Value> parse_trimmed(std::string_view text) {
  auto value = json::parse(trim_unicode_whitespace(text));
  if (!value.ok()) return fail("AI session file is not valid JSON: " + value.error().message);
  return value;
}

std::optional<std::string> trimmed_string(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return std::string(trim_unicode_whitespace(found->get_ref<const std::string&>()));
}

bool has_version_one(const json::Value& value) {
  auto version = value.find("version");
  return version != value.end() && json::kind_of(*version) == json::Kind::unsigned_integer &&
         version->get<std::uint64_t>() == 1;
}

// The index time: only a counting index (parses, is the key's, non-negative integer time) has one.
std::optional<std::uint64_t> split_index_time(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::nullopt;
  auto index = json::parse(trim_unicode_whitespace(*text));
  if (!index.ok() || !is_legacy_document_for_key(*index, key)) return std::nullopt;
  auto updated = index->find("updatedAt");
  if (updated == index->end() || json::kind_of(*updated) != json::Kind::unsigned_integer) return std::nullopt;
  return updated->get<std::uint64_t>();
}

Status write_legacy_workspace_document(const fs::path& path, const json::Value& document) {
  auto text = format_workspace_document(document);
  if (!text.ok()) return fail("Unable to format AI session file: " + text.error().message);
  return write_file_atomically(path, *text);
}

Result<std::string> write_legacy_workspace_text(const fs::path& path, std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return fail("AI session file cannot be empty");
  auto value = parse_trimmed(trimmed);
  if (!value.ok()) return value.failure();
  if (!value->is_object()) return fail("AI session file must contain a JSON object");
  auto formatted = format_workspace_document(*value);
  if (!formatted.ok()) return fail("Unable to format AI session file: " + formatted.error().message);
  MIREL_TRY(write_file_atomically(path, *formatted));
  return std::move(*formatted);
}

bool metadata_readable(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  return !error && fs::exists(status);
}

}  // namespace

bool is_legacy_document_for_key(const json::Value& value, std::string_view key) {
  if (!value.is_object() || !has_version_one(value)) return false;
  auto stored = trimmed_string(value, "workspaceKey");
  return stored && !stored->empty() && *stored == key;
}

Result<json::Value> parse_workspace_document(std::string_view text, std::string_view key) {
  auto value = parse_trimmed(text);
  if (!value.ok()) return value.failure();
  if (!value->is_object()) return fail("AI session file must contain a JSON object");
  auto stored = value->find("workspaceKey");
  if (stored == value->end() || !stored->is_string()) return fail("AI session file is missing workspaceKey");
  auto normalized = normalize_workspace_key(stored->get_ref<const std::string&>());
  if (!normalized.ok()) return normalized.failure();
  if (*normalized != key) return fail("AI session file workspaceKey does not match requested workspace");
  (*value)["workspaceKey"] = std::string(key);
  return value;
}

std::string legacy_shard_stem(std::string_view session_id) {
  std::string stem;
  for (std::size_t at = 0; at < session_id.size();) {
    const char c = session_id[at];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      stem.push_back(c);
      ++at;
      continue;
    }
    stem.push_back('_');
    at += std::max<std::size_t>(1, valid_utf8_sequence_length(session_id, at));
  }
  return stem.empty() ? "session" : stem;
}

Result<std::optional<std::string>> read_split_workspace_directory(const LegacyWorkspacePaths& paths,
                                                                  std::string_view key) {
  using Text = std::optional<std::string>;
  auto index_text = read_session_file_text(paths.split_index);
  if (!index_text.ok()) return index_text.failure();
  if (!index_text->has_value()) return Text();
  auto index = json::parse(trim_unicode_whitespace(**index_text));
  if (!index.ok() || !is_legacy_document_for_key(*index, key)) return Text();

  json::Value sessions = json::Value::array();
  json::Value runs = json::Value::array();
  auto ids = index->find("sessionIds");
  const bool has_ids = ids != index->end() && ids->is_array() && !ids->empty();
  if (has_ids) {
    for (const json::Value& entry : *ids) {
      if (!entry.is_string()) continue;
      const std::string id(trim_unicode_whitespace(entry.get_ref<const std::string&>()));
      if (id.empty()) continue;
      auto shard_text = read_session_file_text(paths.split_directory / (legacy_shard_stem(id) + ".json"));
      if (!shard_text.ok()) return shard_text.failure();
      if (!shard_text->has_value()) continue;
      auto shard = json::parse(trim_unicode_whitespace(**shard_text));
      if (!shard.ok() || !shard->is_object() || !has_version_one(*shard)) continue;
      if (trimmed_string(*shard, "workspaceKey") != key || trimmed_string(*shard, "sessionId") != id) continue;
      auto session = shard->find("session");
      if (session != shard->end() && session->is_object()) sessions.push_back(*session);
      auto shard_runs = shard->find("runs");
      if (shard_runs != shard->end() && shard_runs->is_array())
        for (const json::Value& run : *shard_runs) runs.push_back(run);
    }
    if (sessions.empty()) return Text();
  }
  std::string active = trimmed_string(*index, "activeSessionId").value_or("");
  if (active.empty() && !sessions.empty()) active = trimmed_string(sessions[0], "id").value_or("");
  json::Value document = json::Value::object();
  document["version"] = 1;
  document["workspaceKey"] = std::string(key);
  document["activeSessionId"] = active;
  document["sessions"] = std::move(sessions);
  document["runs"] = std::move(runs);
  auto updated = index->find("updatedAt");
  document["updatedAt"] = updated != index->end() ? *updated : json::Value(0);
  auto text = format_workspace_document(document);
  if (!text.ok()) return fail("Unable to format AI session file: " + text.error().message);
  return Text(std::move(*text));
}

Result<LegacyWorkspaceRead> read_legacy_workspace_file(const LegacyWorkspacePaths& paths, std::string_view key) {
  LegacyWorkspaceRead read{std::nullopt, paths.single_file};
  auto single = read_session_file_text(paths.single_file);
  if (!single.ok()) return single.failure();
  auto index_text = read_session_file_text(paths.split_index);
  if (!index_text.ok()) return index_text.failure();
  const auto index_time = split_index_time(*index_text, key);

  bool take_split = false;
  if (!single->has_value()) {
    take_split = index_time.has_value();
  } else {
    std::uint64_t file_time = 0;
    auto parsed = json::parse(trim_unicode_whitespace(**single));
    if (parsed.ok() && parsed->is_object()) {
      auto updated = parsed->find("updatedAt");
      if (updated != parsed->end() && json::kind_of(*updated) == json::Kind::unsigned_integer)
        file_time = updated->get<std::uint64_t>();
    }
    take_split = index_time && *index_time > file_time;
    read.contents = std::move(*single);
  }
  if (take_split) {
    auto split = read_split_workspace_directory(paths, key);
    if (!split.ok()) return split.failure();
    if (split->has_value()) {
      auto written = write_legacy_workspace_text(paths.single_file, **split);
      if (!written.ok()) return written.failure();
      read.contents = std::move(*written);
    }
  }
  return read;
}

Result<LegacyWorkspaceRead> read_legacy_workspace_document(const LegacyWorkspacePaths& paths, std::string_view key) {
  auto own = read_legacy_workspace_file(paths, key);
  if (!own.ok()) return own.failure();
  std::vector<std::string> texts;
  if (own->contents) texts.push_back(*own->contents);
  std::vector<LegacyWorkspacePaths> merged_aliases;
  for (const std::string& alias : workspace_key_aliases(key)) {
    auto alias_paths = legacy_workspace_paths(paths.root, alias);
    if (!alias_paths.ok()) return alias_paths.failure();
    auto alias_read = read_legacy_workspace_file(*alias_paths, alias);
    if (!alias_read.ok()) return alias_read.failure();
    if (!alias_read->contents) continue;
    texts.push_back(*alias_read->contents);
    merged_aliases.push_back(*alias_paths);
  }
  if (merged_aliases.empty()) return own;
  std::vector<json::Value> documents;
  for (const std::string& text : texts) {
    auto document = parse_workspace_document(text, key);
    if (!document.ok()) return document.failure();
    documents.push_back(std::move(*document));
  }
  auto merged = apply_session_tombstones(key, std::move(documents));
  if (!merged.ok()) return merged.failure();
  MIREL_TRY(write_legacy_workspace_document(paths.single_file, *merged));
  for (const LegacyWorkspacePaths& alias : merged_aliases) {
    MIREL_TRY(archive_migrated_source(alias.split_directory));
    MIREL_TRY(archive_migrated_source(alias.single_file));
  }
  auto text = format_workspace_document(*merged);
  if (!text.ok()) return fail("Unable to format AI session file: " + text.error().message);
  return LegacyWorkspaceRead{std::move(*text), paths.single_file};
}

Result<std::optional<json::Value>> load_legacy_workspace_value(const LegacyWorkspacePaths& paths,
                                                               std::string_view key) {
  auto read = read_legacy_workspace_document(paths, key);
  if (!read.ok()) return read.failure();
  if (!read->contents) return std::optional<json::Value>();
  auto value = parse_trimmed(*read->contents);
  if (!value.ok()) return value.failure();
  if (!is_legacy_document_for_key(*value, key))
    return fail("AI session file workspaceKey does not match requested workspace");
  return std::optional<json::Value>(std::move(*value));
}

Result<bool> legacy_workspace_exists(const LegacyWorkspacePaths& paths, std::string_view key) {
  if (metadata_readable(paths.single_file) || metadata_readable(paths.split_index)) return true;
  for (const std::string& alias : workspace_key_aliases(key)) {
    auto alias_paths = legacy_workspace_paths(paths.root, alias);
    if (!alias_paths.ok()) return alias_paths.failure();
    if (metadata_readable(alias_paths->single_file) || metadata_readable(alias_paths->split_index)) return true;
  }
  return false;
}

}  // namespace mirel::agent
