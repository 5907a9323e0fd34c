#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "platform/system_error.h"

namespace mirel::platform {
namespace {

Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return fail("Unable to open lock file " + path.string() + ": " + last_system_error_text());
  return fd;
}

// True when locked, false when another holder has it (non-blocking only).
Result<bool> lock(int fd, bool wait, const std::filesystem::path& path) {
  int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return fail("Unable to lock " + path.string() + ": " + last_system_error_text());
  }
  return true;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  auto fd = open_lock_file(path);
  MIREL_TRY(fd);
  MIREL_TRY(lock(fd->get(), true, path));
  return FileLock(path, std::move(*fd));
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  auto fd = open_lock_file(path);
  MIREL_TRY(fd);
  auto locked = lock(fd->get(), false, path);
  MIREL_TRY(locked);
  if (!*locked) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(path, std::move(*fd)));
}

Result<std::optional<FileLock>> FileLock::try_acquire_for(const std::filesystem::path& path,
                                                          std::chrono::milliseconds timeout) {
  auto fd = open_lock_file(path);
  MIREL_TRY(fd);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto locked = lock(fd->get(), false, path);
    MIREL_TRY(locked);
    if (*locked) return std::optional<FileLock>(FileLock(path, std::move(*fd)));
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace mirel::platform
