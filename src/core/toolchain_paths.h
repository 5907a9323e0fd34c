#pragma once
// Candidate executable lists and versions read from installation folder names.

#include <filesystem>
#include <optional>
#include <vector>

#include "base/semver.h"

namespace mirel {

// Appends `path` unless an entry has the same text ignoring ASCII case (texts
// are the paths as UTF-8, invalid bytes replaced by U+FFFD).
void add_unique_path(std::vector<std::filesystem::path>& candidates, std::filesystem::path path);

// The version named by the last component of the path's parent folder, e.g.
// /opt/Qt/5.15.2/gcc_64 gives 5.15.2; none when that is not a version.
std::optional<SemanticVersion> parent_dir_version(const std::filesystem::path& path);

}  // namespace mirel
