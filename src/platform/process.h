#pragma once
// Child processes. Every child starts in a process group of its own and, unless
// it breaks away, receives SIGKILL when the program ends (the death signal is
// armed from one long-lived spawner thread, since the kernel sends it when the
// thread that forked ends). A `Process` owns its child: dropping it ends the
// child's whole group and reaps it. A breakaway child starts a session of its
// own without the death signal and outlives the program.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::platform {

enum class Stdio { inherit, null, pipe };

struct ProcessOptions {
  // argv[0] names the program; a name without "/" is looked up in the child's PATH.
  std::vector<std::string> argv;
  std::optional<std::filesystem::path> working_directory;
  bool clear_environment = false;
  std::vector<std::pair<std::string, std::string>> set_environment;
  std::vector<std::string> unset_environment;
  Stdio stdin_mode = Stdio::null;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  // Descriptors (above 2) the child keeps under the same numbers; every other
  // descriptor of the program is closed in the child.
  std::vector<int> inherited_fds;
  bool breakaway = false;
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code == 0; }
  std::string describe() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Process {
 public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // The child's id, which is also its process group id.
  pid_t pid() const { return pid_; }
  bool breakaway() const { return breakaway_; }

  // Pipe ends of the streams started with `Stdio::pipe` (each taken once).
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Waits for the child to end. Group members left behind stay running.
  Result<ExitStatus> wait();
  // The exit status when the child has ended, none while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Sends `signal` to the child's whole process group; a group that is already
  // gone is not an error.
  Status kill_group(int signal);
  // Ends the whole group with SIGKILL and reaps the child.
  Status terminate_group();

 private:
  friend Result<Process> spawn_process(const ProcessOptions& options);
  Process() = default;
  void reap_group_leftovers();
  void release();

  pid_t pid_ = -1;
  bool breakaway_ = false;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

Result<Process> spawn_process(const ProcessOptions& options);

}  // namespace mirel::platform
