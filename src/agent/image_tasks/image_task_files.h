#pragma once
// The file operations the image task store is built on: canonical paths,
// byte-exact containment, reads that never follow a link in the last name, and
// new files that appear whole under a name that was free.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::image_tasks {

// realpath: links and relative parts resolved; the error is the system's text.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// `path` is `root` or lies below it, compared component by component, byte for byte.
bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// Reads a regular file through a descriptor opened with O_NOFOLLOW. With `max_bytes`, a larger
// file fails with code "too_large". Errors are the system's text (code "not_regular" for
// anything other than a regular file).
inline constexpr std::string_view kTooLargeCode = "too_large";
inline constexpr std::string_view kNotRegularCode = "not_regular";
inline constexpr std::string_view kLinkCode = "link";  // the last name is a symbolic link
Result<std::string> read_file_no_follow(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes);

// A temporary file ".tmpXXXXXX" in `folder` holding `bytes`, flushed; it is removed when dropped
// unless it was published.
class TemporaryFile {
 public:
  // Error code "create_temp" or "write" with the system's text.
  static Result<TemporaryFile> write(const std::filesystem::path& folder, std::string_view bytes);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  // Renames the file to `target` unless that name exists (code "exists"); errors are the
  // system's text.
  Status publish_no_replace(const std::filesystem::path& target);

 private:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool published_ = false;
};

// Flushes a file or folder to disk; the system's text on failure.
Status flush_path(const std::filesystem::path& path);

}  // namespace mirel::image_tasks
