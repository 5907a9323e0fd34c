#pragma once
// The staged program update: a folder under the profile folder that the update download fills
// and the next start installs from.

#include <filesystem>

#include "base/result.h"

namespace mirel {

// The profile folder joined with "updates/pending".
Result<std::filesystem::path> staged_update_dir();

// Removes the staged update folder with everything in it; a missing folder counts as removed.
// Links inside it are removed as links, never followed.
Status discard_staged_update();

}  // namespace mirel
