#pragma once
// Replaces a file so that readers, and a crash at any point, see either the whole
// old content or the whole new one: the new content goes to a temporary file in
// the same folder, is flushed to disk, renamed over the target, and the folder
// entry is flushed too.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::platform {

struct AtomicFileOptions {
  // The file holds a secret: it is created with mode 0600 whatever the umask.
  bool secret = false;
};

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

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
};

Status replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                               AtomicFileOptions options = {});

}  // namespace mirel::platform
