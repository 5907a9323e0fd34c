#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "support/process_support.h"
#include "support/temp_dir.h"

namespace mirel::platform {
namespace {

using std::chrono::seconds;

Process spawn_ok(ProcessOptions options) {
  auto process = spawn_process(options);
  EXPECT_TRUE(process.ok()) << process.error().message;
  return std::move(process).value();
}

std::string run_and_capture(ProcessOptions options) {
  options.stdout_mode = Stdio::pipe;
  Process process = spawn_ok(std::move(options));
  UniqueFd out = process.take_stdout();
  std::string text = testing::read_all(out.get());
  EXPECT_TRUE(process.wait().ok());
  return text;
}

TEST(Process, PipesStreamsAndReportsExitCodeOrSignal) {
  ProcessOptions options;
  options.argv = {"sh", "-c", "cat; echo err >&2; exit 3"};
  options.stdin_mode = Stdio::pipe;
  options.stdout_mode = Stdio::pipe;
  options.stderr_mode = Stdio::pipe;
  Process process = spawn_ok(options);
  {
    UniqueFd in = process.take_stdin();
    ASSERT_EQ(::write(in.get(), "hello", 5), 5);
  }
  UniqueFd out = process.take_stdout();
  UniqueFd err = process.take_stderr();
  EXPECT_EQ(testing::read_all(out.get()), "hello");
  EXPECT_EQ(testing::read_all(err.get()), "err\n");
  auto status = process.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (ExitStatus{3, std::nullopt}));
  EXPECT_EQ(status->describe(), "exit code 3");

  options = {};
  options.argv = {"sh", "-c", "kill -TERM $$"};
  Process killed = spawn_ok(options);
  auto signalled = killed.wait();
  ASSERT_TRUE(signalled.ok());
  EXPECT_EQ(signalled->signal, SIGTERM);
  EXPECT_FALSE(signalled->success());
}

TEST(Process, ControlsTheEnvironment) {
  ::setenv("MIREL_TEST_KEPT", "kept", 1);
  ::setenv("MIREL_TEST_DROPPED", "dropped", 1);
  ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "print-env", "MIREL_TEST_KEPT", "MIREL_TEST_DROPPED", "MIREL_TEST_NEW"};
  options.unset_environment = {"MIREL_TEST_DROPPED"};
  options.set_environment = {{"MIREL_TEST_NEW", "a=b"}};
  EXPECT_EQ(run_and_capture(options), "MIREL_TEST_KEPT=kept\nMIREL_TEST_DROPPED unset\nMIREL_TEST_NEW=a=b\n");

  options.clear_environment = true;
  EXPECT_EQ(run_and_capture(options), "MIREL_TEST_KEPT unset\nMIREL_TEST_DROPPED unset\nMIREL_TEST_NEW=a=b\n");
  ::unsetenv("MIREL_TEST_KEPT");
  ::unsetenv("MIREL_TEST_DROPPED");
}

TEST(Process, PassesOnlyTheNamedDescriptors) {
  int passed[2];
  int kept_back[2];
  ASSERT_EQ(::pipe(passed), 0);  // deliberately without O_CLOEXEC
  ASSERT_EQ(::pipe(kept_back), 0);
  ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "print-fds", std::to_string(passed[1]), std::to_string(kept_back[1])};
  options.inherited_fds = {passed[1]};
  EXPECT_EQ(run_and_capture(options), "open\nclosed\n");
  for (int fd : {passed[0], passed[1], kept_back[0], kept_back[1]}) ::close(fd);

  options.inherited_fds = {1};
  EXPECT_FALSE(spawn_process(options).ok());
}

TEST(Process, StartsInTheWorkingDirectoryOrExplainsWhyNot) {
  testing::TempDir dir;
  ProcessOptions options;
  options.argv = {"pwd"};
  options.working_directory = dir.path();
  EXPECT_EQ(run_and_capture(options), dir.path().string() + "\n");

  options.working_directory = dir / "missing";
  auto missing_dir = spawn_process(options);
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error().message,
            "Unable to start pwd in " + (dir / "missing").string() + ": No such file or directory (os error 2)");

  options = {};
  options.argv = {"mirel-no-such-program"};
  auto missing_program = spawn_process(options);
  ASSERT_FALSE(missing_program.ok());
  EXPECT_EQ(missing_program.error().message,
            "Unable to start mirel-no-such-program: No such file or directory (os error 2)");
}

// `sh` prints the id of a background `sleep` it started in its own group.
std::pair<Process, pid_t> spawn_with_grandchild(bool breakaway = false) {
  ProcessOptions options;
  options.argv = {"sh", "-c", "sleep 1000 & echo $!; wait"};
  options.stdout_mode = Stdio::pipe;
  options.breakaway = breakaway;
  Process process = spawn_ok(options);
  UniqueFd out = process.take_stdout();
  auto line = testing::read_line(out.get(), seconds(10));
  EXPECT_TRUE(line.has_value());
  return {std::move(process), line ? std::stoi(*line) : -1};
}

TEST(Process, KillingTheGroupEndsChildAndGrandchild) {
  auto [process, grandchild] = spawn_with_grandchild();
  EXPECT_EQ(::getpgid(grandchild), process.pid());
  ASSERT_TRUE(process.kill_group(SIGKILL).ok());
  auto status = process.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(testing::wait_until_ended(grandchild, seconds(1)));
  EXPECT_TRUE(process.kill_group(SIGKILL).ok());  // the group is gone: not an error
}

TEST(Process, DroppingTheOwnerEndsTheGroup) {
  pid_t child = -1;
  pid_t grandchild = -1;
  {
    auto spawned = spawn_with_grandchild();
    child = spawned.first.pid();
    grandchild = spawned.second;
  }
  EXPECT_TRUE(testing::wait_until_ended(child, seconds(1)));
  EXPECT_TRUE(testing::wait_until_ended(grandchild, seconds(1)));
}

TEST(Process, BreakawayChildRunsInItsOwnSessionAndOutlivesItsOwner) {
  pid_t child = -1;
  pid_t grandchild = -1;
  {
    auto spawned = spawn_with_grandchild(/*breakaway=*/true);
    child = spawned.first.pid();
    grandchild = spawned.second;
    EXPECT_TRUE(spawned.first.breakaway());
    EXPECT_EQ(::getsid(child), child);
  }
  EXPECT_FALSE(testing::process_has_ended(child));
  EXPECT_FALSE(testing::process_has_ended(grandchild));
  ::kill(-child, SIGKILL);
  EXPECT_TRUE(testing::wait_until_ended(grandchild, seconds(1)));
  int raw = 0;
  EXPECT_EQ(::waitpid(child, &raw, 0), child);
}

}  // namespace
}  // namespace mirel::platform
