#pragma once
// Advisory locks on lock files (flock), shared between processes of the same user.
// The lock lives as long as the object; the lock file itself stays in place.

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::platform {

class FileLock {
 public:
  // Waits until the lock is free. The file is created (0600) when missing.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // Takes the lock only when it is free now; none when another holder has it.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);
  // Retries until `timeout` has passed; none when the lock stayed taken.
  static Result<std::optional<FileLock>> try_acquire_for(const std::filesystem::path& path,
                                                         std::chrono::milliseconds timeout);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock() = default;  // closing the descriptor releases the lock

  const std::filesystem::path& path() const { return path_; }

 private:
  FileLock(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace mirel::platform
