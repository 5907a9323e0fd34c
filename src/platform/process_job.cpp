#include "platform/process_job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::platform {
namespace {

constexpr char kCreateError[] = "Unable to create Windows process job: ";
constexpr char kConfigureError[] = "Unable to configure Windows process job: ";
constexpr char kAssignError[] = "Unable to assign process to Windows job: ";
constexpr char kTerminateError[] = "Unable to terminate Windows process job: ";
constexpr char kUnavailable[] = "Windows application process job is unavailable";

constexpr std::uint32_t kKnownFlags = kJobLimitsDuringHandOff;

// The keeper: async-signal-safe calls only, since it is forked from a program
// that runs other threads and never execs.
constexpr int kKeeperCapacity = 16384;
pid_t keeper_groups[kKeeperCapacity];

[[noreturn]] void run_keeper(int read_fd) {
  ::setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2}) {
    ::sigaction(sig, &ignore, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
  if (read_fd > 3) ::syscall(SYS_close_range, 3, read_fd - 1, 0);
  ::syscall(SYS_close_range, read_fd + 1, ~0U, 0);
#endif
  int count = 0;
  std::int32_t records[256];
  while (true) {
    ssize_t got = ::read(read_fd, records, sizeof records);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Each message is one whole record.
    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(std::int32_t)); ++i) {
      std::int32_t record = records[i];
      if (record > 0) {
        if (count < kKeeperCapacity) keeper_groups[count++] = record;
      } else {
        for (int j = 0; j < count; ++j) {
          if (keeper_groups[j] == -record) {
            keeper_groups[j] = keeper_groups[--count];
            break;
          }
        }
      }
    }
  }
  for (int j = 0; j < count; ++j) ::kill(-keeper_groups[j], SIGKILL);
  ::_exit(0);
}

}  // namespace

// ---- per-child jobs

struct ProcessJob::State {
  std::mutex lock;
  std::uint32_t flags = 0;
  std::vector<pid_t> groups;
};

ProcessJob::ProcessJob(std::unique_ptr<State> state) : state_(std::move(state)) {}

ProcessJob& ProcessJob::operator=(ProcessJob&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ProcessJob::~ProcessJob() { close(); }

void ProcessJob::close() {
  if (!state_) return;
  if (limit_flags() & kJobLimitKillOnJobClose) (void)terminate(1);
  state_.reset();
}

Result<ProcessJob> ProcessJob::create(std::uint32_t limit_flags) {
  ProcessJob job(std::make_unique<State>());
  auto configured = job.set_limits(limit_flags);
  if (!configured.ok()) {
    job.state_.reset();
    return configured.failure();
  }
  return job;
}

Status ProcessJob::set_limits(std::uint32_t limit_flags) {
  if ((limit_flags & ~kKnownFlags) != 0) return fail(kConfigureError + system_error_text(EINVAL));
  std::lock_guard lock(state_->lock);
  state_->flags = limit_flags;
  return {};
}

std::uint32_t ProcessJob::limit_flags() const {
  std::lock_guard lock(state_->lock);
  return state_->flags;
}

Status ProcessJob::assign(const Process& process) {
  if (process.pid() <= 0) return fail(kAssignError + system_error_text(ESRCH));
  std::lock_guard lock(state_->lock);
  if (std::find(state_->groups.begin(), state_->groups.end(), process.pid()) == state_->groups.end()) {
    state_->groups.push_back(process.pid());
  }
  return {};
}

Status ProcessJob::terminate(int /*exit_code*/) {
  std::vector<pid_t> groups;
  {
    std::lock_guard lock(state_->lock);
    groups.swap(state_->groups);
  }
  Status result;
  for (pid_t group : groups) {
    if (::kill(-group, SIGKILL) != 0 && errno != ESRCH && result.ok()) {
      result = fail(kTerminateError + last_system_error_text());
    }
  }
  return result;
}

// ---- the application job

Status ApplicationJob::make_current_process_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return fail(last_system_error_text());
  return {};
}

ApplicationJob::ApplicationJob(AssignCurrentProcess assign) : assign_(std::move(assign)) {}

ApplicationJob::~ApplicationJob() {
  int fd = keeper_fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (keeper_pid_ > 0) {
    while (::waitpid(keeper_pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void ApplicationJob::create_once() {
  // A socket pair rather than a pipe, so that a keeper that died makes sends fail
  // with EPIPE instead of raising SIGPIPE in the program.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    failure_ = kCreateError + last_system_error_text();
    return;
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  pid_t pid = ::fork();
  if (pid < 0) {
    failure_ = kCreateError + last_system_error_text();
    return;
  }
  if (pid == 0) run_keeper(read_end.get());
  read_end.reset();

  auto assigned = assign_();
  if (!assigned.ok()) {
    // Closing the socket ends the keeper; nothing of the failed job stays behind.
    write_end.reset();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    failure_ = kAssignError + assigned.error().message;
    return;
  }
  keeper_pid_ = pid;
  flags_.store(kJobLimitKillOnJobClose);
  keeper_fd_.store(write_end.release());
}

Status ApplicationJob::ensure_created() {
  std::call_once(once_, [this] { create_once(); });
  if (failure_) return fail(*failure_);
  return {};
}

Status ApplicationJob::set_limits(std::uint32_t limit_flags) {
  std::lock_guard lock(limits_lock_);
  MIREL_TRY(ensure_created());
  if (keeper_fd_.load() < 0) return fail(kUnavailable);
  if ((limit_flags & ~kKnownFlags) != 0) return fail(kConfigureError + system_error_text(EINVAL));
  flags_.store(limit_flags);
  return {};
}

bool ApplicationJob::breakaway_enabled() const {
  return keeper_fd_.load() >= 0 &&
         (flags_.load() & (kJobLimitBreakawayOk | kJobLimitSilentBreakawayOk)) != 0;
}

void ApplicationJob::send(std::int32_t record) const {
  int fd = keeper_fd_.load();
  if (fd < 0) return;
  while (::send(fd, &record, sizeof record, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void ApplicationJob::add_group(pid_t group) {
  // A group joins only while the job kills on close and refuses breakaway.
  if ((flags_.load() & kJobLimitKillOnJobClose) == 0 || breakaway_enabled()) return;
  send(static_cast<std::int32_t>(group));
}

void ApplicationJob::remove_group(pid_t group) { send(-static_cast<std::int32_t>(group)); }

std::optional<pid_t> ApplicationJob::keeper_pid() const {
  if (keeper_fd_.load() < 0) return std::nullopt;
  return keeper_pid_;
}

ApplicationJob& application_process_job() {
  static ApplicationJob* job = new ApplicationJob();  // the kernel closes it with the process
  return *job;
}

Status create_process_job() { return application_process_job().ensure_created(); }

Status set_process_job_limits(std::uint32_t limit_flags) {
  return application_process_job().set_limits(limit_flags);
}

}  // namespace mirel::platform
