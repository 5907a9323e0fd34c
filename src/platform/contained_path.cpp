#include "platform/contained_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/system_error.h"

namespace mirel::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Failure errno_failure(int error_number) {
  if (error_number == ENOENT) return fail_with_code("not_found", system_error_text(error_number));
  return fail(system_error_text(error_number));
}

// The failure for an entry that openat(O_DIRECTORY | O_NOFOLLOW) refused: a link gets its own
// text, anything else the system's.
Failure refusal_of(int parent, const char* name, const std::filesystem::path& shown, int error_number) {
  struct stat info {};
  if ((error_number == ELOOP || error_number == ENOTDIR) &&
      ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return fail(link_refusal_text(shown));
  }
  return errno_failure(error_number);
}

// The root folder, made (with its missing parents) when asked. The root is the caller's trusted
// folder: a link there is followed.
Result<UniqueFd> open_root(const std::filesystem::path& root, bool create) {
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd || errno != ENOENT || !create) {
    if (!fd) return errno_failure(errno);
    return fd;
  }
  if (root.has_parent_path() && root.parent_path() != root) {
    std::error_code error;
    std::filesystem::create_directories(root.parent_path(), error);
    if (error) return fail(system_error_text(error.value()));
  }
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return errno_failure(errno);
  fd.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno_failure(errno);
  ::fchmod(fd.get(), 0700);
  return fd;
}

// One step down: the folder `name` inside `parent`, made private when missing and asked for.
Result<UniqueFd> open_child_folder(int parent, const std::string& name, const std::filesystem::path& shown,
                                   bool create) {
  UniqueFd fd(::openat(parent, name.c_str(), kFolderFlags));
  if (fd) return fd;
  if (errno != ENOENT || !create) return refusal_of(parent, name.c_str(), shown, errno);
  bool made = ::mkdirat(parent, name.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return errno_failure(errno);
  fd.reset(::openat(parent, name.c_str(), kFolderFlags));
  if (!fd) return refusal_of(parent, name.c_str(), shown, errno);
  // The umask may have taken bits away; a new folder is the user's alone either way.
  if (made) ::fchmod(fd.get(), 0700);
  return fd;
}

Status check_components(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    if (part == ".." || part.is_absolute() || part == "/") {
      return fail("The path " + relative.string() + " leaves its folder");
    }
  }
  return {};
}

// Removes the folder `name` inside `parent` and everything in it, depth first with an explicit
// stack: a deep tree costs heap, never call depth.
Status remove_tree(int parent, const std::string& name) {
  struct Frame {
    UniqueFd fd;
    int parent;
    std::string name;
  };
  std::vector<Frame> stack;
  UniqueFd first(::openat(parent, name.c_str(), kFolderFlags));
  if (!first) return errno_failure(errno);
  stack.push_back({std::move(first), parent, name});
  while (!stack.empty()) {
    Frame& top = stack.back();
    UniqueFd listing(::dup(top.fd.get()));
    if (!listing) return errno_failure(errno);
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return errno_failure(errno);
    listing.release();
    ::rewinddir(dir);
    std::optional<std::string> subfolder;
    int failure = 0;
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat info {};
      if (::fstatat(top.fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        failure = errno;
        break;
      }
      if (S_ISDIR(info.st_mode)) {
        subfolder = entry->d_name;
        break;
      }
      if (::unlinkat(top.fd.get(), entry->d_name, 0) != 0 && errno != ENOENT) {
        failure = errno;
        break;
      }
    }
    ::closedir(dir);
    if (failure != 0) return errno_failure(failure);
    if (subfolder) {
      UniqueFd child(::openat(top.fd.get(), subfolder->c_str(), kFolderFlags));
      if (!child) return errno_failure(errno);
      int parent_fd = top.fd.get();
      stack.push_back({std::move(child), parent_fd, std::move(*subfolder)});
      continue;
    }
    if (::unlinkat(top.parent, top.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno_failure(errno);
    stack.pop_back();
  }
  return {};
}

}  // namespace

std::string link_refusal_text(const std::filesystem::path& path) {
  return path.string() + " is a symbolic link where a folder is expected";
}

Result<UniqueFd> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                   bool create) {
  MIREL_TRY(check_components(relative));
  auto fd = open_root(root, create);
  MIREL_TRY(fd);
  UniqueFd current = std::move(*fd);
  std::filesystem::path shown = root;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    shown /= part;
    auto next = open_child_folder(current.get(), part.string(), shown, create);
    MIREL_TRY(next);
    current = std::move(*next);
  }
  return current;
}

Status create_folders_below(const std::filesystem::path& root, const std::filesystem::path& relative) {
  auto fd = open_folder_below(root, relative, true);
  MIREL_TRY(fd);
  return {};
}

Status remove_below(const std::filesystem::path& root, const std::filesystem::path& relative) {
  MIREL_TRY(check_components(relative));
  std::filesystem::path normal = relative.lexically_normal();
  while (normal.has_filename() == false && normal.has_parent_path() && normal != normal.parent_path()) {
    normal = normal.parent_path();  // "a/b/" names "a/b"
  }
  if (normal.empty() || normal == ".") return fail("Refusing to remove the folder " + root.string() + " itself");
  auto parent = open_folder_below(root, normal.parent_path(), false);
  if (!parent) {
    if (parent.error().code == "not_found") return {};
    return parent.failure();
  }
  const std::string name = normal.filename().string();
  struct stat info {};
  if (::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return errno_failure(errno);
  }
  if (S_ISDIR(info.st_mode)) return remove_tree(parent->get(), name);
  if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT) return errno_failure(errno);
  return {};
}

std::optional<std::filesystem::path> relative_below(const std::filesystem::path& root,
                                                    const std::filesystem::path& path) {
  const std::filesystem::path base = root.lexically_normal();
  const std::filesystem::path target = path.lexically_normal();
  std::filesystem::path relative = target.lexically_relative(base);
  if (relative.empty()) return std::nullopt;
  if (relative == ".") return relative;
  if (*relative.begin() == "..") return std::nullopt;
  return relative;
}

}  // namespace mirel::platform
