#include "agent/tools/command_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "agent/command_safety/command_execution.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

CommandProcessRequest shell(const fs::path& folder, std::string script, std::uint64_t timeout = 30) {
  CommandProcessRequest request;
  request.command = "bash";
  request.args = {"-c", std::move(script)};
  request.working_directory = folder;
  request.timeout_seconds = timeout;
  return request;
}

TEST(CommandProcess, CapsEachStreamAt20000Bytes) {
  TempDir folder;
  auto result = run_command_process(shell(folder.path(), "head -c 30000 /dev/zero | tr '\\0' a; head -c 20000 /dev/zero | tr '\\0' b >&2"));
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->stdout_text, std::string(20000, 'a'));
  EXPECT_TRUE(result->stdout_truncated);
  EXPECT_EQ(result->stderr_text, std::string(20000, 'b'));
  EXPECT_FALSE(result->stderr_truncated);
  EXPECT_TRUE(result->success);
}

TEST(CommandProcess, ReportsTheExitCodeTheEnvironmentAndTheWorkingDirectory) {
  TempDir folder;
  ::setenv("BASH_ENV", "/nonexistent/profile", 1);
  CommandProcessRequest request = shell(folder.path(), "pwd; echo \"$EXTRA ${BASH_ENV:-unset}\"; exit 3");
  request.environment = {{"EXTRA", "value"}};
  auto result = run_command_process(request);
  ::unsetenv("BASH_ENV");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->stdout_text, fs::canonical(folder.path()).string() + "\nvalue unset\n");
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_FALSE(result->success);
}

TEST(CommandProcess, EndsWhatTheCommandLeftRunningInTheBackground) {
  TempDir folder;
  auto result = run_command_process(shell(folder.path(), "sleep 300 & echo $! > child.pid"));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->success);
  std::ifstream pid_file(folder.path() / "child.pid");
  pid_t child = 0;
  pid_file >> child;
  ASSERT_GT(child, 0);
  // The child was reaped or is a zombie of nobody's: it runs no more.
  EXPECT_TRUE(::kill(child, 0) != 0 || !fs::exists("/proc/" + std::to_string(child) + "/cmdline") ||
              std::ifstream("/proc/" + std::to_string(child) + "/cmdline").peek() == EOF);
}

TEST(CommandProcess, StopsAtTheTimeOutOrACancelWithExitCode1) {
  TempDir folder;
  ManualClock clock;
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      clock.advance(std::chrono::milliseconds(250));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto timed_out = run_command_process(shell(folder.path(), "sleep 30", 1), clock);
  done = true;
  ticker.join();
  ASSERT_TRUE(timed_out.ok());
  EXPECT_TRUE(timed_out->timed_out);
  EXPECT_FALSE(timed_out->cancelled);
  EXPECT_EQ(timed_out->exit_code, 1);
  EXPECT_FALSE(timed_out->success);

  auto flag = std::make_shared<std::atomic<bool>>(false);
  CommandProcessRequest request = shell(folder.path(), "touch running; sleep 30");
  request.cancelled = flag;
  std::thread canceller([&] {
    while (!fs::exists(folder.path() / "running")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    flag->store(true);
  });
  auto cancelled = run_command_process(request, clock);
  canceller.join();
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_FALSE(cancelled->timed_out);
  EXPECT_EQ(cancelled->exit_code, 1);
  // Set before the start, the flag starts nothing.
  auto before = run_command_process(request, clock);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error().message, "AI generation cancelled");
}

TEST(CommandProcess, StartsOnlyWithAClaimedGrantAndNamesAMissingProgram) {
  TempDir folder;
  CommandProcessRequest request = shell(folder.path(), "touch started");
  request.grant = std::make_shared<command_safety::CommandApprovalGrant>();
  request.grant->tool_call_id = "call-7";
  auto refused = run_command_process(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, command_safety::command_error_result(command_safety::kBindingChangedCode,
                                                                          command_safety::kNotStarted, "call-7"));
  EXPECT_FALSE(fs::exists(folder.path() / "started"));
  request.grant->state = static_cast<std::uint8_t>(command_safety::GrantState::claimed);
  ASSERT_TRUE(run_command_process(request).ok());
  EXPECT_TRUE(fs::exists(folder.path() / "started"));
  EXPECT_EQ(request.grant->current_state(), command_safety::GrantState::started);

  CommandProcessRequest missing = shell(folder.path(), "");
  missing.command = "no-such-program-here";
  auto failed = run_command_process(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message.starts_with("Unable to start command `no-such-program-here`: ")) << failed.error().message;
}

}  // namespace
}  // namespace mirel::agent::tools
