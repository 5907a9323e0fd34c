#pragma once
// Runs a piece of a test as the user "nobody". Root ignores mode bits, so a test that needs a
// folder or file the program may not write runs the step in a forked child that dropped root;
// the child's answer comes back as text.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <functional>
#include <string>

#include "support/process_support.h"

namespace mirel::testing {

inline constexpr uid_t kNobody = 65534;

inline std::string run_as_nobody(const std::function<std::string()>& step) {
  if (::geteuid() != 0) return step();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out = "setuid failed";
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) out = step();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out = read_all(fds[0]);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return out;
}

// Opens one folder for every user to enter and read, and, with `writable`, to create files in.
inline void open_folder_for_everyone(const std::filesystem::path& folder, bool writable) {
  namespace fs = std::filesystem;
  fs::permissions(folder, writable ? fs::perms::all : (fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec));
}

// For a write that must fail in one folder only: writes `bytes` to `file` in each folder below
// `root`, every file writable by anyone and every folder open for "nobody" to create files in,
// except `closed`; `root` and its parent are opened for entering.
inline void write_files_for_nobody(const std::filesystem::path& root, std::initializer_list<const char*> folders,
                                   const std::string& file, const std::string& bytes, const std::string& closed) {
  namespace fs = std::filesystem;
  open_folder_for_everyone(root.parent_path(), false);
  open_folder_for_everyone(root, false);
  for (const char* folder : folders) {
    fs::create_directories(root / folder);
    std::ofstream(root / folder / file, std::ios::binary) << bytes;
    fs::permissions(root / folder / file, fs::perms::all);
    open_folder_for_everyone(root / folder, folder != closed);
  }
}

}  // namespace mirel::testing
