#pragma once
// A depth-first walk that honours Git-style ignore files: ".gitignore" and ".ignore" of every
// folder walked and of the root's parents (up to the repository top, or the file system root
// outside a repository), and the repository's "info/exclude". The user's global exclusion file is
// not read. Hidden entries are walked, links are never followed, entries come in the order the
// file system lists them, and the root itself is always produced.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/gitignore.h"

namespace mirel::agent::tools {

enum class WalkEntryType { file, directory, symlink, other, error };

struct WalkEntry {
  std::filesystem::path path;
  WalkEntryType type = WalkEntryType::other;
  std::string error;  // for `error`: what could not be read
};

class IgnoreWalk {
 public:
  // Refuses an entry below the root (a refused folder is not entered).
  using EntryFilter = std::function<bool(const std::filesystem::path& path, bool is_directory)>;

  // Without `honour_ignore_files` it is a plain walk under the same rules.
  IgnoreWalk(std::filesystem::path root, EntryFilter refuse = nullptr, bool honour_ignore_files = true);
  std::optional<WalkEntry> next();

 private:
  struct Frame {
    std::filesystem::path dir;
    IgnoreRules rules;
    std::vector<std::pair<std::string, unsigned char>> names;  // name, dirent type
    std::size_t next = 0;
  };
  void enter(const std::filesystem::path& dir, IgnoreRules rules);

  std::filesystem::path root_;
  EntryFilter refuse_;
  bool honour_ignore_files_ = true;
  bool root_done_ = false;
  std::vector<Frame> stack_;
  std::vector<WalkEntry> pending_;  // errors met while entering a folder
};

// Adds the ignore files of one folder to `rules`; false with `error` set when one exists but
// cannot be read.
bool add_folder_ignore_files(const std::filesystem::path& dir, IgnoreRules& rules, std::string& error);

}  // namespace mirel::agent::tools
