#pragma once
// Process jobs: a set of process groups that end together.
//
// The program's own job (the application job) is what makes every child end with
// the program, however the program ends, SIGKILL included:
// - the program becomes a child subreaper, so orphaned descendants stay its own;
// - a small keeper process, forked once, holds one end of a socket pair whose
//   other end only the program holds. Each child's process group is registered
//   with it; when the program's process ends the socket reaches end of file and the keeper
//   kills every registered group (the child and all it started in its group).
// The keeper runs in its own session and ignores terminal signals so that a
// Ctrl-C aimed at the program's group does not take it down first.
//
// Limit flags keep their Windows values. Linux meaning:
// - kill on job close (0x2000): registered groups end with the job;
// - breakaway allowed (0x800, 0x1000): children started from then on break away
//   (their own session, no death signal, not registered) and outlive the program.
// A later call replaces all flags.
//
// A per-child job (`ProcessJob`) is the same idea for one service: the groups
// assigned to it end on `terminate` and when the job is dropped with
// kill-on-close set. The kernel gives a killed process no exit code, so the
// exit code of `terminate` only documents the caller's intent.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace mirel::platform {

inline constexpr std::uint32_t kJobLimitBreakawayOk = 0x800;
inline constexpr std::uint32_t kJobLimitSilentBreakawayOk = 0x1000;
inline constexpr std::uint32_t kJobLimitKillOnJobClose = 0x2000;
inline constexpr std::uint32_t kJobLimitsDuringHandOff =
    kJobLimitKillOnJobClose | kJobLimitSilentBreakawayOk | kJobLimitBreakawayOk;

class ProcessJob {
 public:
  // new_job_object
  static Result<ProcessJob> create(std::uint32_t limit_flags);
  ProcessJob(ProcessJob&&) noexcept = default;
  ProcessJob& operator=(ProcessJob&&) noexcept;
  ~ProcessJob();

  // set_job_limits
  Status set_limits(std::uint32_t limit_flags);
  // assign_process_to_job
  Status assign(const Process& process);
  // terminate_job_object: SIGKILL to every assigned group.
  Status terminate(int exit_code);

  std::uint32_t limit_flags() const;

 private:
  struct State;
  explicit ProcessJob(std::unique_ptr<State> state);
  void close();
  std::unique_ptr<State> state_;
};

// The application job behind its slot; `ApplicationJob` is a class so that tests
// can build one with a failing assignment step.
class ApplicationJob {
 public:
  // Puts the current process into the job; the real one makes it a child subreaper.
  using AssignCurrentProcess = std::function<Status()>;
  static Status make_current_process_subreaper();

  explicit ApplicationJob(AssignCurrentProcess assign = make_current_process_subreaper);
  // Closing the job ends its registered groups (the process-wide one is never
  // closed: the kernel closes it when the program's process ends).
  ~ApplicationJob();
  ApplicationJob(const ApplicationJob&) = delete;
  ApplicationJob& operator=(const ApplicationJob&) = delete;

  // create_process_job: fills the slot once; returns the stored failure text.
  Status ensure_created();
  // set_process_job_limits
  Status set_limits(std::uint32_t limit_flags);

  bool breakaway_enabled() const;
  void add_group(pid_t group);
  void remove_group(pid_t group);
  // The keeper process while the job exists (for tests and diagnostics).
  std::optional<pid_t> keeper_pid() const;

 private:
  void create_once();
  void send(std::int32_t record) const;

  AssignCurrentProcess assign_;
  std::once_flag once_;
  std::mutex limits_lock_;
  std::optional<std::string> failure_;
  std::atomic<std::uint32_t> flags_{0};
  std::atomic<int> keeper_fd_{-1};
  pid_t keeper_pid_ = -1;
};

ApplicationJob& application_process_job();
Status create_process_job();
Status set_process_job_limits(std::uint32_t limit_flags);

}  // namespace mirel::platform
