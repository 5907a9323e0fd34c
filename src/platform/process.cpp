#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/named_worker.h"
#include "platform/process_job.h"
#include "platform/system_error.h"

extern char** environ;

namespace mirel::platform {
namespace {

// Runs every fork on one thread that lives as long as the program: the kernel
// delivers a child's death signal when the thread that forked it ends.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // never destroyed: its thread must outlive all else
    return *spawner;
  }

  template <typename F>
  auto run(F task) -> decltype(task()) {
    using R = decltype(task());
    std::packaged_task<R()> packaged(std::move(task));
    auto future = packaged.get_future();
    worker_->post(std::move(packaged));
    return future.get();
  }

 private:
  Spawner() : worker_(std::move(NamedWorker::start("mirel-spawner")).value()) {}

  std::unique_ptr<NamedWorker> worker_;
};

// Everything the child needs, prepared before fork so that the child only makes
// async-signal-safe calls.
struct ChildPlan {
  std::string program;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string working_directory;
  int stdio_fds[3] = {-1, -1, -1};  // descriptor to place at 0, 1, 2; -1 keeps the parent's
  std::vector<int> inherited_fds;
  bool breakaway = false;
  pid_t parent_pid = 0;
  int max_fd = 1024;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Pipe ends above 2, so that placing the standard streams never overwrites one.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("Unable to create a pipe: " + last_system_error_text());
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd* end : {&pipe.read, &pipe.write}) {
    if (end->get() <= 2) {
      int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
      if (moved < 0) return fail("Unable to create a pipe: " + last_system_error_text());
      end->reset(moved);
    }
  }
  return pipe;
}

std::map<std::string, std::string> child_environment(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  if (!options.clear_environment) {
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      size_t eq = text.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
  }
  for (const auto& name : options.unset_environment) env.erase(name);
  for (const auto& [name, value] : options.set_environment) env[name] = value;
  return env;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> resolve_program(const std::string& name,
                                    const std::map<std::string, std::string>& env) {
  auto not_found = [&name] {
    return fail("Unable to start " + name + ": " + system_error_text(ENOENT));
  };
  if (name.empty()) return not_found();
  if (name.find('/') != std::string::npos) return name;
  std::string search_path = "/usr/local/bin:/usr/bin:/bin";
  if (auto it = env.find("PATH"); it != env.end()) {
    search_path = it->second;
  } else if (const char* own = std::getenv("PATH")) {
    search_path = own;
  }
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    // An empty entry of PATH is the current folder.
    std::string candidate = end > start ? search_path.substr(start, end - start) : std::string(".");
    candidate += '/';
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return not_found();
}

// What failed in the child before exec, sent back through the error pipe.
enum class ChildStage : int { setup = 1, working_directory = 2, exec = 3 };

[[noreturn]] void child_fail(int error_fd, ChildStage stage) {
  int report[2] = {static_cast<int>(stage), errno};
  [[maybe_unused]] ssize_t ignored = ::write(error_fd, report, sizeof report);
  ::_exit(127);
}

void mark_all_cloexec_from(int first, int max_fd) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  for (int fd = first; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void run_child(const ChildPlan& plan, int error_fd, int go_fd) {
  if (plan.breakaway) {
    if (::setsid() < 0) child_fail(error_fd, ChildStage::setup);
  } else {
    if (::setpgid(0, 0) != 0) child_fail(error_fd, ChildStage::setup);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(error_fd, ChildStage::setup);
    // The parent may have died before the death signal was armed.
    if (::getppid() != plan.parent_pid) ::_exit(127);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  for (int target = 0; target < 3; ++target) {
    int source = plan.stdio_fds[target];
    if (source >= 0 && ::dup2(source, target) < 0) child_fail(error_fd, ChildStage::setup);
  }
  mark_all_cloexec_from(3, plan.max_fd);
  for (int fd : plan.inherited_fds) {
    if (::fcntl(fd, F_SETFD, 0) != 0) child_fail(error_fd, ChildStage::setup);
  }
  if (!plan.working_directory.empty() && ::chdir(plan.working_directory.c_str()) != 0) {
    child_fail(error_fd, ChildStage::working_directory);
  }
  if (go_fd >= 0) {
    char go = 0;
    while (::read(go_fd, &go, 1) < 0 && errno == EINTR) {
    }
  }
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  child_fail(error_fd, ChildStage::exec);
}

ExitStatus exit_status_of(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) return "signal " + std::to_string(*signal) + " (" + ::strsignal(*signal) + ")";
  return "unknown exit status";
}

Result<Process> spawn_process(const ProcessOptions& options) {
  if (options.argv.empty()) return fail("Unable to start a process without a program");
  for (int fd : options.inherited_fds) {
    if (fd <= 2 || ::fcntl(fd, F_GETFD) < 0) {
      return fail("Unable to start " + options.argv[0] + ": descriptor " + std::to_string(fd) +
                  " cannot be inherited");
    }
  }
  auto env = child_environment(options);
  auto program = resolve_program(options.argv[0], env);
  MIREL_TRY(program);

  ChildPlan plan;
  plan.program = *program;
  plan.argv_storage = options.argv;
  for (auto& arg : plan.argv_storage) plan.argv.push_back(arg.data());
  plan.argv.push_back(nullptr);
  for (const auto& [name, value] : env) plan.env_storage.push_back(name + "=" + value);
  for (auto& entry : plan.env_storage) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  if (options.working_directory) plan.working_directory = options.working_directory->string();
  plan.inherited_fds = options.inherited_fds;
  ApplicationJob& job = application_process_job();
  plan.breakaway = options.breakaway || job.breakaway_enabled();
  plan.parent_pid = ::getpid();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    plan.max_fd = static_cast<int>(limit.rlim_cur);
  }

  Process process;
  process.breakaway_ = plan.breakaway;
  UniqueFd child_ends[3];
  UniqueFd null_fd;
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::null) {
      if (!null_fd) {
        null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null_fd) return fail("Unable to open /dev/null: " + last_system_error_text());
      }
      plan.stdio_fds[i] = null_fd.get();
    } else if (modes[i] == Stdio::pipe) {
      auto pipe = make_pipe();
      MIREL_TRY(pipe);
      if (i == 0) {
        child_ends[i] = std::move(pipe->read);
        process.stdin_ = std::move(pipe->write);
      } else {
        child_ends[i] = std::move(pipe->write);
        (i == 1 ? process.stdout_ : process.stderr_) = std::move(pipe->read);
      }
      plan.stdio_fds[i] = child_ends[i].get();
    }
  }
  auto error_pipe = make_pipe();
  MIREL_TRY(error_pipe);
  // A socket pair rather than a pipe: sending to a child that already died must
  // fail with EPIPE, not raise SIGPIPE in the program.
  int go_fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go_fds) != 0) {
    return fail("Unable to create a pipe: " + last_system_error_text());
  }
  Pipe go_channel{UniqueFd(go_fds[0]), UniqueFd(go_fds[1])};
  Pipe* go_pipe = &go_channel;

  const bool register_group = !plan.breakaway;
  auto forked = Spawner::instance().run([&]() -> Result<pid_t> {
    pid_t pid = ::fork();
    if (pid < 0) return fail("Unable to start " + options.argv[0] + ": " + last_system_error_text());
    if (pid == 0) run_child(plan, error_pipe->write.get(), go_pipe->read.get());
    // Also set here so that the group exists before anyone signals it.
    if (!plan.breakaway) ::setpgid(pid, pid);
    return pid;
  });
  MIREL_TRY(forked);
  process.pid_ = *forked;
  if (register_group) job.add_group(process.pid_);
  go_pipe->read.reset();
  error_pipe->write.reset();
  for (auto& end : child_ends) end.reset();
  // The child waits for this byte, so its group is registered before it can start others.
  char go = 1;
  [[maybe_unused]] ssize_t sent = ::send(go_pipe->write.get(), &go, 1, MSG_NOSIGNAL);
  go_pipe->write.reset();

  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(error_pipe->read.get(), report, sizeof report);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof report)) {
    auto status = process.wait();
    (void)status;
    std::string reason = system_error_text(report[1]);
    if (static_cast<ChildStage>(report[0]) == ChildStage::working_directory) {
      return fail("Unable to start " + options.argv[0] + " in " + plan.working_directory + ": " + reason);
    }
    return fail("Unable to start " + options.argv[0] + ": " + reason);
  }
  return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      breakaway_(other.breakaway_),
      status_(std::move(other.status_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    breakaway_ = other.breakaway_;
    status_ = std::move(other.status_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Process::~Process() { release(); }

void Process::release() {
  if (pid_ < 0) return;
  stdin_.reset();
  if (!breakaway_) {
    (void)terminate_group();
    application_process_job().remove_group(pid_);
  } else if (!status_) {
    // A breakaway child outlives its owner; it is only reaped when it has already ended.
    (void)try_wait();
  }
  pid_ = -1;
}

Result<ExitStatus> Process::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return fail("Unable to wait for process " + std::to_string(pid_) + ": " + last_system_error_text());
  }
  status_ = exit_status_of(raw);
  reap_group_leftovers();
  return *status_;
}

Result<std::optional<ExitStatus>> Process::try_wait() {
  if (status_) return std::optional<ExitStatus>(*status_);
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail("Unable to wait for process " + std::to_string(pid_) + ": " + last_system_error_text());
  if (got == 0) return std::optional<ExitStatus>();
  status_ = exit_status_of(raw);
  reap_group_leftovers();
  return std::optional<ExitStatus>(*status_);
}

// Members of the child's group that were reparented to this program (it is a
// subreaper) and have ended are reaped here, so they do not stay zombies.
void Process::reap_group_leftovers() {
  while (true) {
    pid_t got = ::waitpid(-pid_, nullptr, WNOHANG);
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    return;
  }
}

Status Process::kill_group(int signal) {
  if (pid_ < 0) return fail("The process is no longer owned");
  if (::kill(-pid_, signal) != 0 && errno != ESRCH) {
    return fail("Unable to signal process group " + std::to_string(pid_) + ": " + last_system_error_text());
  }
  return {};
}

Status Process::terminate_group() {
  MIREL_TRY(kill_group(SIGKILL));
  auto status = wait();
  MIREL_TRY(status);
  return {};
}

}  // namespace mirel::platform
