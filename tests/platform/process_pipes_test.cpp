#include "platform/process_pipes.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"

namespace mirel::platform {
namespace {

struct Captured {
  BoundedOutput bounded;
  std::string whole_stderr;
  ExitStatus status;
};

// Runs `script` under sh with both outputs captured by the pipe threads, and `input` fed when given.
Captured run_shell(const std::string& script, std::optional<std::string> input = std::nullopt,
                   Status* feed_status = nullptr) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", script};
  options.stdin_mode = input ? Stdio::pipe : Stdio::null;
  options.stdout_mode = Stdio::pipe;
  options.stderr_mode = Stdio::pipe;
  auto process = spawn_process(options);
  EXPECT_TRUE(process.ok()) << (process.ok() ? "" : process.error().message);
  Captured captured;
  Status fed;
  std::thread out([&, pipe = process->take_stdout()]() mutable { captured.bounded = capture_bounded_output(std::move(pipe)); });
  std::thread err([&, pipe = process->take_stderr()]() mutable { captured.whole_stderr = capture_whole_output(std::move(pipe)); });
  std::thread feed;
  if (input) {
    feed = std::thread([&, pipe = process->take_stdin()]() mutable { fed = feed_child_input(std::move(pipe), *input); });
  }
  auto status = process->wait();
  if (feed.joinable()) feed.join();
  out.join();
  err.join();
  EXPECT_TRUE(status.ok());
  captured.status = *status;
  if (feed_status) *feed_status = fed;
  return captured;
}

TEST(ProcessPipes, BoundedCaptureKeepsTheFirst20000BytesAndFlagsOnlyMore) {
  struct Case {
    int bytes;
    std::size_t kept;
    bool truncated;
  };
  for (const Case& c : {Case{0, 0, false}, Case{20000, 20000, false}, Case{20001, 20000, true},
                        Case{30000, 20000, true}, Case{1048576, 20000, true}}) {
    Captured captured = run_shell("head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' a");
    EXPECT_TRUE(captured.status.success()) << c.bytes;  // the child ran to its end
    EXPECT_EQ(captured.bounded.text.size(), c.kept) << c.bytes;
    EXPECT_EQ(captured.bounded.truncated, c.truncated) << c.bytes;
  }
}

TEST(ProcessPipes, InvalidUtf8BecomesReplacementInBoundedAndStaysInWholeCapture) {
  Captured captured = run_shell("printf 'a\\377b'; printf 'a\\377b' >&2");
  EXPECT_EQ(captured.bounded.text, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(captured.whole_stderr, "a\xFF" "b");
}

TEST(ProcessPipes, WholeCaptureKeepsEveryByte) {
  Captured captured = run_shell("head -c 1048576 /dev/zero >&2");
  EXPECT_EQ(captured.whole_stderr.size(), 1048576u);
}

TEST(ProcessPipes, FedInputReachesTheChild) {
  Status fed;
  Captured captured = run_shell("cat", std::string("hello\nworld"), &fed);
  EXPECT_TRUE(fed.ok());
  EXPECT_EQ(captured.bounded.text, "hello\nworld");
  // An empty feed closes the pipe at once: cat sees end of input and ends.
  captured = run_shell("cat; echo done", std::string(), &fed);
  EXPECT_TRUE(fed.ok());
  EXPECT_EQ(captured.bounded.text, "done\n");
}

TEST(ProcessPipes, FeedingAChildThatClosedItsInputFailsWithoutKillingTheProgram) {
  Status fed;
  Captured captured = run_shell("exec 0<&-", std::string(4 << 20, 'x'), &fed);
  ASSERT_FALSE(fed.ok());
  EXPECT_NE(fed.error().message.find("os error 32"), std::string::npos) << fed.error().message;
}

}  // namespace
}  // namespace mirel::platform
