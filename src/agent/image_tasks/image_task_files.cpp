#include "agent/image_tasks/image_task_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;

Result<fs::path> canonical_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail(platform::last_system_error_text());
  return fs::path(resolved.get());
}

bool is_inside(const fs::path& root, const fs::path& path) {
  auto inner = path.begin();
  for (const auto& name : root) {
    if (name.empty()) continue;  // a trailing separator of the root
    while (inner != path.end() && inner->empty()) ++inner;
    if (inner == path.end() || inner->native() != name.native()) return false;
    ++inner;
  }
  return true;
}

Result<std::string> read_file_no_follow(const fs::path& path, std::optional<std::uint64_t> max_bytes) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    const int error = errno;
    if (error == ELOOP) return fail_with_code(std::string(kLinkCode), platform::system_error_text(error));
    return fail(platform::system_error_text(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(platform::last_system_error_text());
  if (!S_ISREG(info.st_mode)) {
    return fail_with_code(std::string(kNotRegularCode),
                          S_ISDIR(info.st_mode) ? platform::system_error_text(EISDIR) : "not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (max_bytes && size > *max_bytes) return fail_with_code(std::string(kTooLargeCode), "file is too large");
  std::string bytes;
  bytes.reserve(size);
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_system_error_text());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grew while it was read is held to the same limit.
    if (max_bytes && bytes.size() > *max_bytes) return fail_with_code(std::string(kTooLargeCode), "file is too large");
  }
  return bytes;
}

Result<TemporaryFile> TemporaryFile::write(const fs::path& folder, std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  platform::UniqueFd fd;
  fs::path path;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += kAlphabet[generator() % kAlphabet.size()];
    path = folder / name;
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return fail_with_code("create_temp", platform::last_system_error_text());
  TemporaryFile file{path};
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with_code("write", platform::last_system_error_text());
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail_with_code("write", platform::last_system_error_text());
  return file;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), published_(std::exchange(other.published_, true)) {}

TemporaryFile::~TemporaryFile() {
  if (!published_ && !path_.empty()) ::unlink(path_.c_str());
}

Status TemporaryFile::publish_no_replace(const fs::path& target) {
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    return fail_with_code(error == EEXIST ? "exists" : "publish", platform::system_error_text(error));
  }
  published_ = true;
  return {};
}

Status flush_path(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return fail(platform::last_system_error_text());
  return {};
}

}  // namespace mirel::image_tasks
