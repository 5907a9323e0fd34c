#pragma once
// One folder's entries for the explorer tree: folders first, then files, each ordered by its
// lower-cased name. Shortcut files (.lnk) have no meaning on Linux and are listed as the plain
// files they are; a link to a folder is listed as a folder (links are followed).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::workspace_files {

struct DirectoryListEntry {
  std::string path;                        // the entry's own path as text
  std::optional<std::string> target_path;  // a shortcut's folder; never set on Linux
  std::string name;                        // "" when the name is not valid UTF-8
  std::string kind;                        // "directory" or "file"
  bool readonly = false;                   // no write permission bit is set
  bool has_children = false;               // equals kind == "directory"
};
MIREL_RECORD(DirectoryListEntry, "DirectoryListEntry",
             field(&DirectoryListEntry::path, "path", required),
             field(&DirectoryListEntry::target_path, "target_path", optional | omit_if_none),
             field(&DirectoryListEntry::name, "name", required),
             field(&DirectoryListEntry::kind, "kind", required),
             field(&DirectoryListEntry::readonly, "readonly", required),
             field(&DirectoryListEntry::has_children, "has_children", required));

// Errors: "Unable to list directory: {error}", "Unable to read directory entry: {error}",
// "Unable to inspect directory entry: {error}"; no partial list.
Result<std::vector<DirectoryListEntry>> list_directory(const std::filesystem::path& path);

}  // namespace mirel::workspace_files
