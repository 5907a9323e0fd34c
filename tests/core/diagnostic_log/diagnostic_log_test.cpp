#include "core/diagnostic_log/diagnostic_log.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

#include "core/diagnostic_log/diagnostic_test_support.h"
#include "core/diagnostic_log/reader.h"
#include "support/scoped_env.h"

extern char** environ;

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kSession = "session-0123456789";
constexpr auto kFlushLimit = std::chrono::seconds(10);

// Child processes are this test program again, running only the
// DiagnosticLogChild test with its instructions in the environment.
pid_t spawn_child(const std::map<std::string, std::string>& vars) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!vars.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DiagnosticLogChild.Run";
  std::string brief = "--gtest_brief=1";
  char* argv[] = {exe.data(), filter.data(), brief.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 2;
  return line.substr(start, line.find(' ', start) - start);
}

DiagnosticSource source_named(const std::string& name) {
  if (name == "tray") return DiagnosticSource::tray;
  if (name == "plugin") return DiagnosticSource::plugin;
  return DiagnosticSource::main;
}

TEST(DiagnosticLogChild, Run) {
  const char* mode = std::getenv("MIREL_DIAG_CHILD");
  if (!mode) GTEST_SKIP() << "runs only as a child of the multi-process tests";
  const std::string how = mode;
  set_diagnostic_log_source(source_named(std::getenv("MIREL_DIAG_SOURCE")));
  const std::string session = std::getenv("MIREL_DIAG_SESSION");
  if (how == "flush-first") {
    EXPECT_TRUE(flush_diagnostic_log(std::chrono::milliseconds(0)));
    return;
  }
  if (how == "flood") {
    const std::string filler(4000, 'f');
    for (std::uint64_t i = 0;; ++i) {
      write_diagnostic_log("INFO", "flood i=" + std::to_string(i) + " session=" + session + " " + filler);
      if (i % 64 == 63) flush_diagnostic_log(kFlushLimit);
    }
  }
  const int records = std::atoi(std::getenv("MIREL_DIAG_RECORDS"));
  for (int i = 0; i < records; ++i) {
    write_diagnostic_log("INFO", "child i=" + std::to_string(i) + " session=" + session + " api_key=hunter2");
    // Bursts smaller than the queue: nothing is dropped for want of room.
    if (i % 32 == 31) {
      ASSERT_TRUE(flush_diagnostic_log(kFlushLimit));
    }
  }
  ASSERT_TRUE(flush_diagnostic_log(kFlushLimit));
  EXPECT_EQ(diagnostic_loss_counters().dropped_records, 0u);
  EXPECT_EQ(diagnostic_loss_counters().failed_batches, 0u);
}

class DiagnosticLog : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("MIREL_AI_HOME", home_.path().string()); }

  std::map<std::string, std::string> child_env(const std::string& mode, const std::string& source,
                                               int records = 0) const {
    return {{"MIREL_DIAG_CHILD", mode},
            {"MIREL_DIAG_SOURCE", source},
            {"MIREL_DIAG_SESSION", std::string(kSession)},
            {"MIREL_DIAG_RECORDS", std::to_string(records)},
            {"MIREL_AI_HOME", home_.path().string()}};
  }

  SessionRuntimeLog read() const {
    auto log = read_session_diagnostic_logs(home_.path() / "logs", kSession);
    EXPECT_TRUE(log.ok());
    return log.ok() ? *log : SessionRuntimeLog{};
  }

  TempDir home_;
  testing::ScopedEnv env_;
};

TEST_F(DiagnosticLog, FlushBeforeAnyLogCallReturnsAtOnce) {
  const pid_t child = spawn_child(child_env("flush-first", "main"));
  ASSERT_GT(child, 0);
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_FALSE(fs::exists(home_.path() / "logs"));
}

TEST_F(DiagnosticLog, ThreeProcessesWriteOneStoreWithoutLoss) {
  constexpr int kRecords = 2000;
  std::vector<pid_t> children;
  for (const char* source : {"main", "tray", "plugin"}) {
    children.push_back(spawn_child(child_env("write", source, kRecords)));
    ASSERT_GT(children.back(), 0);
  }
  for (pid_t child : children) EXPECT_EQ(wait_child(child), 0);

  SessionRuntimeLog log = read();
  ASSERT_TRUE(log.contents.has_value());
  EXPECT_FALSE(log.truncated);
  EXPECT_EQ(log.metadata.read_errors, 0u);
  const auto lines = lines_of(*log.contents);
  ASSERT_EQ(lines.size(), 3u * kRecords);
  std::map<std::string, std::uint64_t> last_seq;
  std::uint64_t last_time = 0;
  for (const std::string& line : lines) {
    const std::uint64_t time = std::stoull(field(line, "logTimeMs"));
    EXPECT_GE(time, last_time);  // merged in time order
    last_time = time;
    const std::string boot = field(line, "logBoot");
    const std::uint64_t seq = std::stoull(field(line, "logSeq"));
    EXPECT_EQ(seq, last_seq[boot] + 1) << line;  // nothing lost or reordered per process
    last_seq[boot] = seq;
    EXPECT_NE(line.find("api_key=[redacted]"), std::string::npos);
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
  }
  ASSERT_EQ(last_seq.size(), 3u);
  std::vector<std::string> sources;
  for (const auto& [boot, seq] : last_seq) {
    EXPECT_EQ(seq, static_cast<std::uint64_t>(kRecords));
    sources.push_back(boot.substr(0, boot.find('-')));
  }
  std::sort(sources.begin(), sources.end());
  // The source comes from the selected start-up mode, not from the arguments.
  EXPECT_EQ(sources, (std::vector<std::string>{"main", "plugin", "tray"}));
}

TEST_F(DiagnosticLog, WriterKilledMidBatchLeavesAReadableStore) {
  const pid_t flood = spawn_child(child_env("flood", "main"));
  ASSERT_GT(flood, 0);
  const fs::path bucket = home_.path() / "logs" / "v2" / "sessions" / std::string(kSession);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::uintmax_t written = 0;
  while (written < (2u << 20) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    written = 0;
    for (const auto& file : testing::files_below(bucket)) written += fs::file_size(file);
  }
  ::kill(flood, SIGKILL);
  EXPECT_EQ(wait_child(flood), 128 + SIGKILL);
  ASSERT_GE(written, 2u << 20);

  const std::regex stored_line(R"(\[INFO\] - \d+ logTimeMs=\d+ logBoot=main-\d+-\d+ logSeq=\d+ flood i=\d+ .*)");
  SessionRuntimeLog log = read();
  ASSERT_TRUE(log.contents.has_value());
  EXPECT_EQ(log.metadata.read_errors, 0u);
  for (const std::string& line : lines_of(*log.contents)) {
    ASSERT_TRUE(std::regex_match(line, stored_line)) << line.substr(0, 200);
  }

  // The killed writer's lock went with it: the next process writes normally.
  const pid_t next = spawn_child(child_env("write", "main", 100));
  ASSERT_GT(next, 0);
  EXPECT_EQ(wait_child(next), 0);
  const std::string contents = *read().contents;
  EXPECT_NE(contents.find("child i=0 "), std::string::npos);
  EXPECT_NE(contents.find("child i=99 "), std::string::npos);
}

TEST_F(DiagnosticLog, ThreadsOfOneProcessLoseNothing) {
  constexpr int kThreads = 8, kRecords = 250;
  std::vector<std::thread> threads;
  std::atomic<int> flush_failures{0};
  const auto before = diagnostic_loss_counters();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        write_diagnostic_log("DEBUG", "thread t=" + std::to_string(t) + " i=" + std::to_string(i) +
                                          " session=" + std::string(kSession));
        if (i % 8 == 7 && !flush_diagnostic_log(kFlushLimit)) ++flush_failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(flush_diagnostic_log(kFlushLimit));
  EXPECT_EQ(flush_failures.load(), 0);
  EXPECT_EQ(diagnostic_loss_counters().dropped_records, before.dropped_records);

  const auto lines = lines_of(*read().contents);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
  std::map<std::string, int> next_i;
  for (const std::string& line : lines) {
    const std::string t = field(line, "t");
    EXPECT_EQ(std::stoi(field(line, "i")), next_i[t]++) << line;
  }
}

TEST_F(DiagnosticLog, FullQueueDropsWithoutBlockingAndReportsLosses) {
  write_diagnostic_log("INFO", "store exists");
  ASSERT_TRUE(flush_diagnostic_log(kFlushLimit));
  const auto before = diagnostic_loss_counters();
  constexpr int kRecords = 400;
  {
    auto held = lock_diagnostic_store(home_.path() / "logs" / "v2", false, std::chrono::milliseconds(0));
    ASSERT_TRUE(held.ok());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) write_diagnostic_log("INFO", "burst " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The writer holds at most one batch of 64 while the queue keeps 128.
    EXPECT_GE(diagnostic_loss_counters().dropped_records - before.dropped_records, kRecords - 64u - 128u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the writer's lock time-out
  }
  ASSERT_TRUE(flush_diagnostic_log(kFlushLimit));
  const auto after = diagnostic_loss_counters();
  EXPECT_GT(after.failed_batches, before.failed_batches);

  std::string runtime;
  for (const auto& file : testing::files_below(home_.path() / "logs" / "v2" / "runtime")) {
    runtime += testing::read_file(file);
  }
  EXPECT_NE(runtime.find("[WARN] - "), std::string::npos);
  EXPECT_NE(runtime.find(" Diagnostic writer loss counters droppedRecords=" + std::to_string(after.dropped_records) +
                         " failedBatches=" + std::to_string(after.failed_batches) + " scope=current-process\n"),
            std::string::npos);
  // Reported once: the unchanged pair is not repeated.
  write_diagnostic_log("INFO", "after report");
  ASSERT_TRUE(flush_diagnostic_log(kFlushLimit));
  std::string again;
  for (const auto& file : testing::files_below(home_.path() / "logs" / "v2" / "runtime")) {
    again += testing::read_file(file);
  }
  EXPECT_EQ(lines_of(again).size(), lines_of(runtime).size() + 1);
}

TEST_F(DiagnosticLog, DebugLogHintNamesTheStoreRoot) {
  EXPECT_EQ(append_debug_log_hint("Request failed"),
            "Request failed\nDebug log: " + (home_.path() / "logs" / "v2").string());
  env_.unset("MIREL_AI_HOME");
  env_.unset("USERPROFILE");
  env_.unset("HOME");
  EXPECT_EQ(append_debug_log_hint("Request failed"), "Request failed");
  const auto before = diagnostic_loss_counters();
  write_diagnostic_log("INFO", "nowhere to go");  // dropped silently, not counted
  EXPECT_EQ(diagnostic_loss_counters().dropped_records, before.dropped_records);
}

}  // namespace
}  // namespace mirel
