#pragma once
// Creates a file that must not exist yet, so that readers and a crash see no file or the whole
// one: the bytes go to a temporary sibling (".tmp" + six random characters, created exclusively),
// are flushed and renamed with renameat2(RENAME_NOREPLACE), and the folder entry is flushed. A
// name taken meanwhile is never replaced. The temporary file is removed on every failure.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace mirel::platform {

// Error codes: the failed stage, or kNoReplaceExists when the name was taken; a failure of
// `before_publish` is returned as it is. Messages are the system's text.
inline constexpr std::string_view kNoReplaceCreateTemp = "create_temp";
inline constexpr std::string_view kNoReplaceWrite = "write";
inline constexpr std::string_view kNoReplacePublish = "publish";
inline constexpr std::string_view kNoReplaceExists = "exists";

// `exact_mode`: the file's mode whatever the umask; none: the ordinary mode of a new file.
// `before_publish` runs after the bytes are flushed, just before the rename (a last check of
// the folder); its failure abandons the file.
Status create_file_no_replace(const std::filesystem::path& target, std::string_view bytes,
                              std::optional<mode_t> exact_mode,
                              const std::function<Status()>& before_publish = {});

}  // namespace mirel::platform
