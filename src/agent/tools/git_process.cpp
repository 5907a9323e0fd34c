#include "agent/tools/git_process.h"

#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/utf.h"
#include "platform/process.h"
#include "platform/process_pipes.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

struct GitRun {
  std::optional<platform::ExitStatus> status;  // none when cancelled
  std::string out;
  std::string err;
};

Result<GitRun> run_git_raw(const fs::path& folder, const std::vector<std::string>& args,
                           const std::shared_ptr<const std::atomic<bool>>& cancelled) {
  platform::ProcessOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.working_directory = folder;
  options.set_environment = safe_git_environment();
  options.unset_environment = unsafe_git_environment_names();
  options.stdin_mode = platform::Stdio::null;
  options.stdout_mode = platform::Stdio::pipe;
  options.stderr_mode = platform::Stdio::pipe;
  auto process = platform::spawn_process(options);
  if (!process.ok()) {
    std::string message = process.error().message;
    const std::string prefix = "Unable to start git: ";
    if (message.starts_with(prefix)) message = message.substr(prefix.size());
    return fail("Unable to run git: " + message);
  }
  GitRun run;
  std::thread out([&, pipe = process->take_stdout()]() mutable { run.out = platform::capture_whole_output(std::move(pipe)); });
  std::thread err([&, pipe = process->take_stderr()]() mutable { run.err = platform::capture_whole_output(std::move(pipe)); });
  for (;;) {
    auto exited = process->try_wait();
    if (!exited.ok() || exited->has_value()) {
      if (exited.ok()) run.status = **exited;
      break;
    }
    if (cancelled && cancelled->load()) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  // The group ends here whatever happened, so nothing git left behind keeps the pipes open.
  (void)process->terminate_group();
  out.join();
  err.join();
  return run;
}

}  // namespace

std::optional<fs::path> find_git_root(const fs::path& start) {
  for (fs::path current = start;; current = current.parent_path()) {
    struct stat info;
    if (::lstat((current / ".git").c_str(), &info) == 0) return current;
    if (!current.has_relative_path()) return std::nullopt;
  }
}

std::vector<std::pair<std::string, std::string>> safe_git_environment() {
  return {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_PAGER", "cat"}};
}

std::vector<std::string> unsafe_git_environment_names() {
  return {"GIT_EXTERNAL_DIFF", "GIT_ASKPASS", "SSH_ASKPASS"};
}

std::vector<std::string> safe_git_config_arguments(const fs::path& folder) {
  std::vector<std::string> args = {"--no-pager",
                                   "-c", "core.fsmonitor=false",
                                   "-c", "core.hooksPath=/dev/null",
                                   "-c", "core.pager=cat",
                                   "-c", "log.showSignature=false",
                                   "-c", "status.submoduleSummary=false",
                                   "-c", "diff.ignoreSubmodules=all"};
  // Content filters run programs that the repository's config names: empty every one it defines.
  // Reading the config runs nothing.
  auto names = run_git_raw(folder, {"config", "--name-only", "--get-regexp", "^filter\\."}, nullptr);
  if (names.ok() && names->status && names->status->success()) {
    std::set<std::string> drivers;
    std::string_view list = names->out;
    while (!list.empty()) {
      std::size_t end = list.find('\n');
      std::string_view key = list.substr(0, end);
      list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
      std::size_t last_dot = key.rfind('.');
      if (!key.starts_with("filter.") || last_dot <= 7) continue;
      drivers.insert(std::string(key.substr(7, last_dot - 7)));
    }
    for (const std::string& driver : drivers) {
      for (const char* step : {"clean", "smudge", "process"}) {
        args.push_back("-c");
        args.push_back("filter." + driver + "." + step + "=");
      }
    }
  }
  return args;
}

std::vector<std::string> safe_git_read_arguments(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> full = safe_git_config_arguments(folder);
  full.insert(full.end(), args.begin(), args.end());
  if (!args.empty() && args.front() == "diff") {
    auto after_subcommand = full.end() - static_cast<std::ptrdiff_t>(args.size()) + 1;
    full.insert(after_subcommand, {"--no-ext-diff", "--no-textconv"});
  }
  return full;
}

Result<std::string> run_git_in_workspace(const fs::path& folder, const std::vector<std::string>& args,
                                         const std::shared_ptr<const std::atomic<bool>>& cancelled) {
  std::vector<std::string> full = safe_git_config_arguments(folder);
  full.insert(full.end(), args.begin(), args.end());
  MIREL_TRY_ASSIGN(GitRun run, run_git_raw(folder, full, cancelled));
  if (!run.status) return fail("AI generation cancelled");
  if (run.status->success()) return utf8_lossy(run.out);
  return fail(std::string(trim_unicode_whitespace(utf8_lossy(run.err))));
}

}  // namespace mirel::agent::tools
