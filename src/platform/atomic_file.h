#pragma once
// Replaces a file so that readers, and a crash at any point, see either the whole
// old content or the whole new one: the new content goes to a temporary file in
// the same folder, is flushed to disk, renamed over the target, and the folder
// entry is flushed too.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::platform {

struct AtomicFileOptions {
  // The file holds a secret: it is created with mode 0600 whatever the umask.
  bool secret = false;
  // The mode of the new file whatever the umask and the old file's mode (ignored with `secret`).
  // Unset: the old file's mode, or the ordinary mode of a new file.
  std::optional<mode_t> mode;
  // A symbolic link as the target or as its folder is refused (code kAtomicLinkRefused) instead
  // of being replaced.
  bool refuse_links = false;
  // Error messages carry the system's text alone, for callers that word the rest themselves.
  bool bare_errors = false;
};

// The error code of a failed replacement: the stage that failed.
inline constexpr std::string_view kAtomicStageCreateTemp = "create_temp";  // the temporary file
inline constexpr std::string_view kAtomicStageWrite = "write";             // writing or flushing it
inline constexpr std::string_view kAtomicStageReplace = "replace";         // renaming it over the target
inline constexpr std::string_view kAtomicStageFlushFolder = "flush_folder";  // the target is whole already
inline constexpr std::string_view kAtomicLinkRefused = "symbolic_link";

// Streams the new content of one file; nothing is visible until `commit`.
// Dropping it uncommitted removes the temporary file.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> begin(const std::filesystem::path& target,
                                        AtomicFileOptions options = {});
  AtomicFileWriter(AtomicFileWriter&&) noexcept = default;
  AtomicFileWriter& operator=(AtomicFileWriter&&) noexcept = default;
  ~AtomicFileWriter();

  Status write(std::string_view bytes);
  Status commit();
  // The temporary file the content goes to until `commit`.
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd, bool bare_errors);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  bool bare_errors_ = false;
};

Status replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                               AtomicFileOptions options = {});

}  // namespace mirel::platform
