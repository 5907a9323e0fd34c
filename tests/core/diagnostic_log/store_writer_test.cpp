#include "core/diagnostic_log/store_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_test_support.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kMidnight = 1'700'006'400'000;  // a UTC midnight in ms

DiagnosticRecord record(std::string_view level, std::string message, std::uint64_t time_ms = kMidnight + 1000,
                        std::optional<std::string> session = std::nullopt) {
  return {std::move(message), std::move(session), level, time_ms};
}

class DiagnosticStoreWriterTest : public ::testing::Test {
 protected:
  fs::path logs() const { return dir_.path() / "logs"; }
  fs::path root() const { return logs() / "v2"; }
  std::vector<fs::path> segments(const fs::path& bucket) const { return testing::files_below(root() / bucket); }

  DiagnosticStoreWriter writer(DiagnosticSource source = DiagnosticSource::main, DiagnosticStoreLimits limits = {}) {
    DiagnosticStoreWriter w = open_diagnostic_store_writer(logs(), source, limits);
    w.clock = &clock_;
    return w;
  }

  TempDir dir_;
  ManualClock clock_{kMidnight + 5000};
};

TEST_F(DiagnosticStoreWriterTest, NamesSegmentsAndNumbersLines) {
  DiagnosticStoreWriter w = writer();
  EXPECT_EQ(w.byte_quota, 240u << 20);
  EXPECT_EQ(w.segment_limit, 8u << 20);
  EXPECT_TRUE(w.boot_id.starts_with("main-"));
  EXPECT_TRUE(w.boot_id.ends_with(std::string("-").append(std::to_string(::getpid()))));

  ASSERT_TRUE(write_diagnostic_batch(w, {record("INFO", "first"), record("WARN", "second")}).ok());
  const auto files = segments("runtime");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string(), w.boot_id + "-00000001.log");
  EXPECT_TRUE(is_diagnostic_segment_name(files[0].filename().string()));
  const auto stored = [&](std::string level, int seq, std::string_view message) {
    std::string line = "[";
    line += level;
    line += "] - ";
    line += std::to_string((kMidnight + 1000) / 1000);
    line += " logTimeMs=" + std::to_string(kMidnight + 1000);
    line += " logBoot=" + w.boot_id;
    line += " logSeq=" + std::to_string(seq);
    line += " ";
    line += message;
    return line + "\n";
  };
  EXPECT_EQ(testing::read_file(files[0]), stored("INFO", 1, "first") + stored("WARN", 2, "second"));

  DiagnosticStoreWriter tray = writer(DiagnosticSource::tray);
  EXPECT_EQ(tray.byte_quota, 16u << 20);
  EXPECT_TRUE(tray.boot_id.starts_with("tray-"));
  EXPECT_TRUE(writer(DiagnosticSource::plugin).boot_id.starts_with("plugin-"));
}

TEST_F(DiagnosticStoreWriterTest, SplitsBySessionAndUtcDay) {
  DiagnosticStoreWriter w = writer();
  const std::string session = "session-0123456789";
  ASSERT_TRUE(write_diagnostic_batch(w, {record("INFO", "before midnight", kMidnight - 1, session),
                                         record("INFO", "after midnight", kMidnight, session),
                                         record("INFO", "no session")})
                  .ok());
  const auto session_files = segments("sessions/" + session);
  ASSERT_EQ(session_files.size(), 2u);
  EXPECT_NE(testing::read_file(session_files[0]).find("before midnight"), std::string::npos);
  EXPECT_NE(testing::read_file(session_files[1]).find("after midnight"), std::string::npos);
  const auto runtime = segments("runtime");
  ASSERT_EQ(runtime.size(), 1u);
  EXPECT_EQ(testing::read_file(runtime[0]).find("midnight"), std::string::npos);

  // The next batch of the same day appends to the open segment.
  ASSERT_TRUE(write_diagnostic_batch(w, {record("INFO", "again", kMidnight + 5, session)}).ok());
  EXPECT_EQ(segments("sessions/" + session).size(), 2u);
}

TEST_F(DiagnosticStoreWriterTest, FailedBatchesUseSequenceNumbersOnlyAfterTheLock) {
  DiagnosticStoreWriter w = writer();
  ASSERT_TRUE(write_diagnostic_batch(w, {record("INFO", "one")}).ok());
  {
    auto held = lock_diagnostic_store(root(), false, std::chrono::milliseconds(0));
    ASSERT_TRUE(held.ok());
    Status busy = write_diagnostic_batch(w, {record("INFO", "lost at the lock")});
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().message, "Diagnostic store is busy");
  }
  // A file in place of the session bucket fails the batch after the lock was taken.
  testing::write_file(root() / "sessions" / "session-0123456789", "in the way");
  ASSERT_FALSE(write_diagnostic_batch(w, {record("INFO", "lost after the lock", kMidnight + 1000,
                                                 "session-0123456789")})
                   .ok());
  // The blocked bucket costs its own lines only.
  Status blocked = write_diagnostic_batch(
      w, {record("INFO", "blocked", kMidnight + 1000, "session-0123456789"),
          record("INFO", "unblocked", kMidnight + 1000, "session-0123456790")});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Diagnostic directory is not an ordinary directory");
  EXPECT_NE(testing::read_file(segments("sessions/session-0123456790")[0]).find("logSeq=4 unblocked\n"),
            std::string::npos);
  ASSERT_TRUE(write_diagnostic_batch(w, {record("INFO", "three")}).ok());
  const std::string text = testing::read_file(segments("runtime")[0]);
  EXPECT_NE(text.find("logSeq=1 one\n"), std::string::npos);
  EXPECT_NE(text.find("logSeq=5 three\n"), std::string::npos);
  EXPECT_EQ(text.find("lost"), std::string::npos);

  // A logs folder that cannot hold the store: nothing used.
  DiagnosticStoreWriter broken = open_diagnostic_store_writer(dir_.path() / "file" / "logs", DiagnosticSource::main);
  testing::write_file(dir_.path() / "file", "x");
  EXPECT_FALSE(write_diagnostic_batch(broken, {record("INFO", "x")}).ok());
  EXPECT_EQ(broken.record_counter, 0u);
}

TEST_F(DiagnosticStoreWriterTest, SpreadsLinesOverSegmentsWithoutSplittingThem) {
  DiagnosticStoreLimits limits;
  limits.segment_size = 100;
  DiagnosticStoreWriter w = writer(DiagnosticSource::main, limits);
  ASSERT_TRUE(resolve_diagnostic_root(logs(), true).ok());
  ASSERT_TRUE(ensure_diagnostic_directory(root() / "runtime", true).ok());
  const std::string line(39, 'a');
  const std::vector<std::string> lines(5, line + "\n");
  ASSERT_TRUE(append_diagnostic_line(w, root(), root() / "runtime", "", 1, lines).ok());
  auto files = segments("runtime");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(testing::read_file(files[0]), lines[0] + lines[1]);
  EXPECT_EQ(testing::read_file(files[2]), lines[4]);

  const std::vector<std::string> with_long = {"short\n", std::string(100, 'b') + "\n", "never\n"};
  Status too_long = append_diagnostic_line(w, root(), root() / "incidents", "@incident", 1, with_long);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message, "Diagnostic line exceeds segment limit");
  EXPECT_TRUE(segments("incidents").empty());  // the long line came before the chunk was due

  const std::vector<std::string> written_first = {lines[0], lines[1], lines[2], std::string(100, 'b') + "\n"};
  ASSERT_FALSE(append_diagnostic_line(w, root(), root() / "runtime", "x", 2, written_first).ok());
  EXPECT_EQ(segments("runtime").size(), 4u);  // the chunk before the long line stays written
}

TEST_F(DiagnosticStoreWriterTest, IncidentSnapshotsHoldTheTail) {
  DiagnosticStoreWriter w = writer();
  std::vector<DiagnosticRecord> many;
  for (int i = 0; i < 200; ++i) many.push_back(record("INFO", "filler " + std::string(1000, 'f')));
  ASSERT_TRUE(write_diagnostic_batch(w, many).ok());
  EXPECT_TRUE(segments("incidents").empty());

  ASSERT_TRUE(write_diagnostic_batch(w, {record("ERROR", "it broke")}).ok());
  auto snapshots = segments("incidents");
  ASSERT_EQ(snapshots.size(), 1u);
  const std::string snapshot = testing::read_file(snapshots[0]);
  EXPECT_LE(snapshot.size(), kDiagnosticTailBytes);
  EXPECT_GT(snapshot.size(), kDiagnosticTailBytes - 1100);
  EXPECT_TRUE(snapshot.ends_with(" it broke\n"));

  clock_.advance(std::chrono::milliseconds(kDiagnosticIncidentSpacingMs - 1));
  ASSERT_TRUE(write_diagnostic_batch(w, {record("ERROR", "again too soon")}).ok());
  EXPECT_EQ(segments("incidents").size(), 1u);
  clock_.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(write_diagnostic_batch(w, {record("ERROR", "a minute later")}).ok());
  EXPECT_EQ(segments("incidents").size(), 2u);  // each snapshot has its own segment
}

TEST_F(DiagnosticStoreWriterTest, StalledUserInterfaceTriggersSnapshot) {
  const std::pair<const char*, bool> cases[] = {
      {"UI responsiveness probe event=stalled ms=900", true},
      {"UI responsiveness probe event=recovered", false},
      {"event=stalled elsewhere", false},
  };
  for (const auto& [message, snapshot] : cases) {
    TempDir dir;
    DiagnosticStoreWriter w = open_diagnostic_store_writer(dir.path() / "logs", DiagnosticSource::main);
    ASSERT_TRUE(write_diagnostic_batch(w, {record("INFO", message)}).ok());
    EXPECT_EQ(fs::exists(dir.path() / "logs" / "v2" / "incidents"), snapshot) << message;
  }
}

}  // namespace
}  // namespace mirel
