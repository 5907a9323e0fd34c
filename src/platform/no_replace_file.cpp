#include "platform/no_replace_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/unique_fd.h"

namespace mirel::platform {

namespace {

std::string random_suffix() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out;
  for (int i = 0; i < 6; ++i) out.push_back(alphabet[generator() % alphabet.size()]);
  return out;
}

Failure stage_error(std::string_view stage, int error) {
  return fail_with_code(std::string(stage), std::strerror(error));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Status create_file_no_replace(const std::filesystem::path& target, std::string_view bytes,
                              std::optional<mode_t> exact_mode, const std::function<Status()>& before_publish) {
  std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::filesystem::path temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = folder / (".tmp" + random_suffix());
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exact_mode.value_or(0666)));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return stage_error(kNoReplaceCreateTemp, errno);
  struct TempGuard {
    const std::filesystem::path& path;
    bool keep = false;
    ~TempGuard() {
      if (!keep) ::unlink(path.c_str());
    }
  } guard{temp};
  // The umask must not narrow an exact mode.
  bool mode_set = !exact_mode || ::fchmod(fd.get(), *exact_mode) == 0;
  if (!mode_set || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    return stage_error(kNoReplaceWrite, errno);
  }
  fd.reset();
  if (before_publish) MIREL_TRY(before_publish());
  if (::syscall(SYS_renameat2, AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return stage_error(errno == EEXIST ? kNoReplaceExists : kNoReplacePublish, errno);
  }
  guard.keep = true;
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd) ::fsync(folder_fd.get());
  return {};
}

}  // namespace mirel::platform
