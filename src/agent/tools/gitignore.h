#pragma once
// Git's ignore-file dialect, applied with or without a repository.
//
// Each ignore file holds patterns relative to its own folder: "#" comments, "!" negation,
// a trailing "/" for folders only, a "/" at the start or inside to anchor at that folder,
// "*", "?", "[…]" within one segment, "**/", "/**/" and "/**" across folders, "\" escaping.
// Rules of all files apply in order; the last pattern that matches a path decides. A path is
// tested on its own: a walker that does not enter an ignored folder never asks about its content.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::agent::tools {

class IgnoreRules {
 public:
  // Adds the patterns of one ignore file whose folder is `base` (absolute). Files added later
  // take precedence over earlier ones.
  void add_file(const std::filesystem::path& base, std::string_view content);
  bool empty() const { return rules_.empty(); }

  // The absolute path is ignored: the last matching pattern is not a negation.
  bool is_ignored(std::string_view absolute_path, bool is_directory) const;

  struct Rule;

 private:
  std::vector<std::shared_ptr<const Rule>> rules_;
};

// The folder holding ".git" (a folder or a "gitdir:" file) at or above `start`, if any.
std::optional<std::filesystem::path> find_repository_top(const std::filesystem::path& start);

// The repository's "info/exclude" file for a repository top, following a "gitdir:" file and the
// "commondir" of a linked worktree.
std::optional<std::filesystem::path> repository_exclude_file(const std::filesystem::path& top);

// The names of the ignore files read in every folder, in ascending precedence.
inline constexpr const char* kIgnoreFileNames[] = {".gitignore", ".ignore"};

}  // namespace mirel::agent::tools
