#pragma once
// The legacy (version-1) workspace document of a key: a single file `sessions/<hash>.json`, or an
// older split directory `sessions/<hash>/` with `index.json` and one shard per session, which is
// only read and turned into the single file when it is the newer one. Merged sources are moved
// aside as "<name>.migrated[.n]". All keys given here are already normalised.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/sessions/session_storage_layout.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct LegacyWorkspaceRead {
  std::optional<std::string> contents;
  std::filesystem::path path;  // the key's single file, wherever the text came from
};

// An object with `version` the integer 1 and a trimmed `workspaceKey` equal to `key`.
bool is_legacy_document_for_key(const json::Value& value, std::string_view key);
// Any layout of JSON whose `workspaceKey` normalises to `key`; the key is then stored in it.
Result<json::Value> parse_workspace_document(std::string_view text, std::string_view key);
// The file name stem of a session's shard.
std::string legacy_shard_stem(std::string_view session_id);

Result<std::optional<std::string>> read_split_workspace_directory(const LegacyWorkspacePaths& paths,
                                                                  std::string_view key);
Result<LegacyWorkspaceRead> read_legacy_workspace_file(const LegacyWorkspacePaths& paths, std::string_view key);
// The same with the key's alias forms folded in (Linux keys have none).
Result<LegacyWorkspaceRead> read_legacy_workspace_document(const LegacyWorkspacePaths& paths, std::string_view key);
// The document for the version-2 switch; none when there is no legacy document.
Result<std::optional<json::Value>> load_legacy_workspace_value(const LegacyWorkspacePaths& paths,
                                                               std::string_view key);
Result<bool> legacy_workspace_exists(const LegacyWorkspacePaths& paths, std::string_view key);

}  // namespace mirel::agent
