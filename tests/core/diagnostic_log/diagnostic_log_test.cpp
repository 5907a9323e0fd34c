#include "core/diagnostic_log/diagnostic_log.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

#include "core/diagnostic_log/diagnostic_test_support.h"
#include "core/diagnostic_log/reader.h"
#include "platform/process.h"
#include "support/process_support.h"
#include "support/scoped_env.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kSession = "session-0123456789";
constexpr auto kFlushLimit = std::chrono::seconds(10);

// Other processes writing the same log are the test helper program in its diagnostic-writer mode.
platform::Process start_writer(const fs::path& home, const std::string& mode, const std::string& source,
                               int records = 0) {
  platform::ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "diagnostic-writer", mode, source, std::string(kSession),
                  std::to_string(records)};
  options.set_environment = {{"MIREL_AI_HOME", home.string()}};
  options.stdout_mode = platform::Stdio::pipe;
  auto process = platform::spawn_process(options);
  if (!process.ok()) throw std::runtime_error(process.error().message);
  return std::move(process).value();
}

int exit_code(platform::Process& process) {
  auto status = process.wait();
  if (!status.ok()) return -1;
  return status->code ? *status->code : 128 + status->signal.value_or(0);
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

class DiagnosticLog : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("MIREL_AI_HOME", home_.path().string()); }

  platform::Process writer(const std::string& mode, const std::string& source, int records = 0) const {
    return start_writer(home_.path(), mode, source, records);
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
  auto child = writer("flush-first", "main");
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_FALSE(fs::exists(home_.path() / "logs"));
}

TEST_F(DiagnosticLog, ThreeProcessesWriteOneStoreWithoutLoss) {
  constexpr int kRecords = 2000;
  std::vector<platform::Process> children;
  for (const char* source : {"main", "tray", "plugin"}) children.push_back(writer("write", source, kRecords));
  for (platform::Process& child : children) EXPECT_EQ(exit_code(child), 0);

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
  auto flood = writer("flood", "main");
  // The writer says when 2 MiB are flushed and keeps writing until the kill lands mid-batch.
  platform::UniqueFd progress = flood.take_stdout();
  EXPECT_EQ(testing::read_line(progress.get(), std::chrono::seconds(60)), "2MiB");
  ASSERT_TRUE(flood.kill_group(SIGKILL).ok());
  EXPECT_EQ(exit_code(flood), 128 + SIGKILL);
  const fs::path bucket = home_.path() / "logs" / "v2" / "sessions" / std::string(kSession);
  std::uintmax_t written = 0;
  for (const auto& file : testing::files_below(bucket)) written += fs::file_size(file);
  ASSERT_GE(written, 2u << 20);

  const std::regex stored_line(R"(\[INFO\] - \d+ logTimeMs=\d+ logBoot=main-\d+-\d+ logSeq=\d+ flood i=\d+ .*)");
  SessionRuntimeLog log = read();
  ASSERT_TRUE(log.contents.has_value());
  EXPECT_EQ(log.metadata.read_errors, 0u);
  for (const std::string& line : lines_of(*log.contents)) {
    ASSERT_TRUE(std::regex_match(line, stored_line)) << line.substr(0, 200);
  }

  // The killed writer's lock went with it: the next process writes normally.
  auto next = writer("write", "main", 100);
  EXPECT_EQ(exit_code(next), 0);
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
    // Returns once the writer gave up on the held lock and failed its batch.
    (void)flush_diagnostic_log(kFlushLimit);
  }
  // The next record written carries the loss report.
  write_diagnostic_log("INFO", "lock released");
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
