#pragma once
// Output files that come into existence only complete and never in place of another file: the
// content goes to a temporary file beside the target, is flushed, and is moved to the target by
// a rename that fails when the target exists.

#include <filesystem>

#include "base/result.h"

namespace mirel::xlsx {

// A new, empty file in the target's folder under a name no other call can have chosen.
// Error: the system's text.
Result<std::filesystem::path> create_temporary_beside(const std::filesystem::path& target);

// fsync of the file's content. Error: the system's text.
Status flush_file(const std::filesystem::path& path);

// renameat2 with RENAME_NOREPLACE, or on a file system without it a hard link (which fails on an
// existing name) and the removal of the temporary name. Error: the system's text.
Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mirel::xlsx
