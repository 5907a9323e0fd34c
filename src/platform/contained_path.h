#pragma once
// Paths below a trusted folder (the profile folder), walked one component at a time with
// openat(O_NOFOLLOW) and removed with unlinkat, so that a symbolic link planted anywhere below
// the folder can never send a create, an open or a delete somewhere else. A link where a folder
// is expected is refused with `link_refusal_text`; the trusted folder itself may be a link.
//
// Every folder these functions create is private to the user (0700), whatever the umask.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::platform {

// "{path} is a symbolic link where a folder is expected"
std::string link_refusal_text(const std::filesystem::path& path);

// Opens the folder `relative` below `root` (an empty `relative`: the root). With `create`, the
// root and every missing folder on the way are made (0700); without it a missing folder fails
// with ENOENT's text and the error code "not_found".
Result<UniqueFd> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                   bool create);

// Creates the folder `relative` below `root` and the missing ones on the way, each 0700.
Status create_folders_below(const std::filesystem::path& root, const std::filesystem::path& relative);

// Removes `relative` below `root`: a file or a link as itself, a folder with everything in it
// (a link inside is removed as a link, never followed). A missing path counts as removed.
Status remove_below(const std::filesystem::path& root, const std::filesystem::path& relative);

// `path` relative to `root` when it lies lexically below it (or is it: "."); none otherwise.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& root,
                                                    const std::filesystem::path& path);

}  // namespace mirel::platform
