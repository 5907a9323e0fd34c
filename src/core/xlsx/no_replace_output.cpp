#include "core/xlsx/no_replace_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/system_error.h"

namespace mirel::xlsx {

Result<std::filesystem::path> create_temporary_beside(const std::filesystem::path& target) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    std::filesystem::path candidate =
        target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return fail(platform::last_system_error_text());
  }
  return fail(platform::system_error_text(EEXIST));
}

Status flush_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::last_system_error_text());
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return fail(platform::system_error_text(error));
  return {};
}

Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(platform::last_system_error_text());
  if (::link(from.c_str(), to.c_str()) != 0) return fail(platform::last_system_error_text());
  ::unlink(from.c_str());
  return {};
}

}  // namespace mirel::xlsx
