#include "lib/gtk/foreground_handoff.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/diagnostic_log/diagnostic_log.h"
#include "support/logged_lines.h"

extern char** environ;

namespace mirel::gtk {
namespace {

// A child process that waits until killed: a copy of this program (fork) or another program.
class Child {
 public:
  static Child same_program() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
    return Child(pid);
  }
  static Child other_program() {
    pid_t pid = -1;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    ::posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ);
    return Child(pid);
  }
  ~Child() { end(); }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  pid_t pid() const { return pid_; }
  // Kills and reaps it; its id then names no process.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

std::size_t handoff_records(pid_t target, const char* granted) {
  return mirel::testing::runtime_log_records(
      "INFO", "Second instance foreground handoff target=" + std::to_string(target) + " granted=" + granted);
}

TEST(ForegroundHandoff, GrantsTheSameRunningProgramAsFarAsTheLaunchHasAStartupId) {
  Child with_id = Child::same_program();
  Child without_id = Child::same_program();
  ASSERT_GT(with_id.pid(), 0);
  ASSERT_GT(without_id.pid(), 0);
  EXPECT_EQ(hand_foreground_to(with_id.pid(), "launcher-42-host-mirel_ai-0_TIME123456"), std::optional<bool>(true));
  EXPECT_EQ(hand_foreground_to(without_id.pid(), ""), std::optional<bool>(false));
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  EXPECT_EQ(handoff_records(with_id.pid(), "true"), 1u);
  EXPECT_EQ(handoff_records(without_id.pid(), "false"), 1u);
}

TEST(ForegroundHandoff, NothingForThisProcessAnotherProgramOrAnEndedOne) {
  EXPECT_EQ(hand_foreground_to(::getpid(), "id_TIME1"), std::nullopt);

  Child other = Child::other_program();
  ASSERT_GT(other.pid(), 0);
  EXPECT_EQ(hand_foreground_to(other.pid(), "id_TIME1"), std::nullopt);

  Child ended = Child::same_program();
  const pid_t ended_pid = ended.pid();
  ended.end();
  EXPECT_EQ(hand_foreground_to(ended_pid, "id_TIME1"), std::nullopt);

  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  for (pid_t pid : {::getpid(), other.pid(), ended_pid}) {
    EXPECT_TRUE(mirel::testing::runtime_log_lines_with("handoff target=" + std::to_string(pid) + " ").empty()) << pid;
  }
}

TEST(ForegroundHandoff, EventTimeOfAStartupId) {
  const struct {
    const char* id;
    std::optional<std::uint32_t> time;
  } cases[] = {
      {"gnome-shell-1234-host-mirel_ai-1_TIME98765", 98765u},
      {"a_TIME1_TIME4294967295", 4294967295u},  // the last marker counts
      {"xdg-launch-7", std::nullopt},
      {"x_TIME", std::nullopt},
      {"x_TIME12ab", std::nullopt},
      {"x_TIME4294967296", std::nullopt},  // beyond 32 bits
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_id_time(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace mirel::gtk
