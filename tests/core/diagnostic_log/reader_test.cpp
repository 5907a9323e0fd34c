#include "core/diagnostic_log/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_test_support.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kSession = "session-0123456789";

class DiagnosticReader : public ::testing::Test {
 protected:
  fs::path logs() const { return dir_.path() / "logs"; }
  fs::path bucket() const { return logs() / "v2" / "sessions" / std::string(kSession); }

  // A file with `text`, modified at `modified` seconds since the epoch.
  fs::path file(const fs::path& path, const std::string& text, time_t modified = 1'700'000'000) {
    testing::write_file(path, text);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  SessionRuntimeLog read(const DiagnosticReadLimits& limits = {}) {
    auto log = read_session_diagnostic_logs(logs(), kSession, limits);
    EXPECT_TRUE(log.ok()) << log.error().message;
    return log.ok() ? *log : SessionRuntimeLog{};
  }

  TempDir dir_;
};

std::string line(std::uint64_t ms, const std::string& text) {
  return "[INFO] - " + std::to_string(ms / 1000) + " logTimeMs=" + std::to_string(ms) + " " + text + "\n";
}

TEST(DiagnosticLineTime, ReadsLogTimeOrSeconds) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"[INFO] - 17 logTimeMs=1700000000123 x", 1700000000123},
      {"[INFO] - 17 logTimeMs=+5 x", 5},
      {"[INFO] - 17 logTimeMs= logTimeMs=+ logTimeMs=-1 logTimeMs=x logTimeMs=9 x", 9},
      {"[INFO] - 17 logTimeMs=18446744073709551616 x", 17000},  // overflow: passed over
      {"[INFO] - 1700000000 old layout", 1700000000000},
      {"[INFO] - 18446744073709551615 huge", UINT64_MAX},
      {"no time here", 0},
      {"", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(diagnostic_line_time_ms(text), expected) << text;
}

TEST_F(DiagnosticReader, RefusesInvalidSessionIds) {
  for (std::string_view id : {"session-", "sess-0123456789", "session-01.2345"}) {
    auto log = read_session_diagnostic_logs(logs(), id);
    ASSERT_FALSE(log.ok());
    EXPECT_EQ(log.error().message, "Invalid AI session id");
    EXPECT_EQ(log.error().code, "invalid_input");
  }
}

TEST_F(DiagnosticReader, EmptyWithoutLogsAndFailsOnABrokenLogsFolder) {
  SessionRuntimeLog log = read();
  EXPECT_FALSE(log.contents.has_value());
  EXPECT_FALSE(log.truncated);
  EXPECT_EQ(log.metadata.files_read, 0u);
  EXPECT_TRUE(log.metadata.sources.empty());
  EXPECT_EQ(json::encode_compact(log),
            R"({"contents":null,"truncated":false,"metadata":{"layoutVersion":2,)"
            R"("sources":[],"filesRead":0,"scanLimited":false,"readErrors":0,"retentionApplied":false,)"
            R"("flushTimedOut":false,"writerDroppedRecords":0,"writerFailedBatches":0}})");

  testing::write_file(logs(), "a file named logs");
  auto broken = read_session_diagnostic_logs(logs(), kSession);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, "Diagnostic directory is not an ordinary directory");
}

TEST_F(DiagnosticReader, MergesStoreAndLegacyFilesInTimeOrder) {
  const std::string other = "session=session-9999999999";
  const std::string mine = "session=" + std::string(kSession);
  file(bucket() / "main-1-1-00000002.log", line(2000, "newer same-time " + mine) + line(4000, "no session"),
       1'700'000'200);
  file(bucket() / "main-1-1-00000001.log",
       line(2000, "older same-time " + mine) + line(1000, "other " + other) + line(3000, "plain"), 1'700'000'100);
  file(bucket() / "notes.txt", line(0, "not a segment"));
  file(logs() / "v2" / "retention.json", "{}");
  file(logs() / "debug.log", line(500, "global " + mine) + line(600, "global " + other) + line(700, "global none"));

  SessionRuntimeLog log = read();
  EXPECT_EQ(*log.contents, line(500, "global " + mine) + line(2000, "older same-time " + mine) +
                               line(2000, "newer same-time " + mine) + line(3000, "plain") +
                               line(4000, "no session"));
  EXPECT_FALSE(log.truncated);
  EXPECT_EQ(log.metadata.files_read, 3u);
  EXPECT_EQ(log.metadata.sources, (std::vector<std::string>{"v2", "legacy-global"}));
  EXPECT_TRUE(log.metadata.retention_applied);
  EXPECT_EQ(log.metadata.read_errors, 0u);

  // A per-session legacy file means debug.log is not read at all.
  file(logs() / "sessions" / (std::string(kSession) + ".log"), "[INFO] - 1 legacy line\n[INFO] - x none\n");
  log = read();
  EXPECT_EQ(log.contents->find("global"), std::string::npos);
  EXPECT_TRUE(log.contents->starts_with("[INFO] - x none\n[INFO] - 1 legacy line\n"));  // time 0 sorts first
  EXPECT_EQ(log.metadata.sources, (std::vector<std::string>{"v2", "legacy-session"}));
}

TEST_F(DiagnosticReader, DropsOverlongAndUnfinishedLines) {
  const std::string overlong(131072, 'x');  // 131,073 bytes with its line feed
  file(bucket() / "main-1-1-00000001.log",
       line(1, "first") + overlong + "\n" + line(2, "after overlong") + std::string(300000, 'y') + "\n" +
           line(3, "after very long") + "[INFO] - 4 no line feed");
  SessionRuntimeLog log = read();
  EXPECT_EQ(*log.contents, line(1, "first") + line(2, "after overlong") + line(3, "after very long"));
  EXPECT_TRUE(log.truncated);
  EXPECT_FALSE(log.metadata.scan_limited);
  EXPECT_EQ(log.metadata.files_read, 1u);
}

TEST_F(DiagnosticReader, CountsInvalidUtf8AndReplacesIt) {
  file(bucket() / "main-1-1-00000001.log", line(1, "bad \xFF byte") + line(2, "fine"));
  SessionRuntimeLog log = read();
  EXPECT_EQ(*log.contents, line(1, "bad \xEF\xBF\xBD byte") + line(2, "fine"));
  EXPECT_EQ(log.metadata.read_errors, 1u);
}

TEST_F(DiagnosticReader, KeepsTheLatestLinesWithinBounds) {
  std::string text;
  for (int i = 0; i < 25000; ++i) text += line(1'000'000 + i, std::string("n").append(std::to_string(i)));
  file(bucket() / "main-1-1-00000001.log", text);
  SessionRuntimeLog log = read();
  EXPECT_TRUE(log.truncated);
  EXPECT_TRUE(log.contents->starts_with(line(1'005'000, "n5000")));
  EXPECT_TRUE(log.contents->ends_with(line(1'024'999, "n24999")));
  EXPECT_EQ(std::count(log.contents->begin(), log.contents->end(), '\n'), 20000);

  // Longer lines hit the byte bound first.
  std::string long_lines;
  for (int i = 0; i < 3000; ++i) long_lines += line(2'000'000 + i, std::string(1000, 'z'));
  file(bucket() / "main-1-1-00000001.log", long_lines);
  log = read();
  EXPECT_LE(log.contents->size(), 2u << 20);
  EXPECT_GT(log.contents->size(), (2u << 20) - 1100);
  EXPECT_TRUE(log.contents->ends_with(line(2'002'999, std::string(1000, 'z'))));
}

TEST_F(DiagnosticReader, ReadsOnlyTheTailOfOversizedFiles) {
  const std::string mine = " session=" + std::string(kSession);
  const std::string head = line(1, "head" + mine);
  const std::string tail = line(3, "tail" + mine);
  file(logs() / "debug.log", head + line(2, "partial" + mine) + tail);

  DiagnosticReadLimits limits;
  limits.read_bytes = tail.size() + 10;  // starts inside the "partial" line
  SessionRuntimeLog log = read(limits);
  EXPECT_EQ(*log.contents, tail);
  EXPECT_TRUE(log.metadata.scan_limited);
  EXPECT_TRUE(log.truncated);
  EXPECT_EQ(log.metadata.files_read, 1u);

  limits.read_bytes = tail.size();  // starts right after a line feed: nothing skipped
  EXPECT_EQ(*read(limits).contents, tail);
}

TEST_F(DiagnosticReader, StopsAtTheBudgetAndCandidateLimit) {
  file(bucket() / "main-1-1-00000001.log", line(1, "old"), 1'700'000'001);
  file(bucket() / "main-1-1-00000002.log", line(2, "new"), 1'700'000'002);
  DiagnosticReadLimits limits;
  limits.read_bytes = line(2, "new").size();
  SessionRuntimeLog log = read(limits);
  EXPECT_EQ(*log.contents, line(2, "new"));  // newest first; the budget is spent after it
  EXPECT_TRUE(log.metadata.scan_limited);
  EXPECT_EQ(log.metadata.files_read, 1u);

  limits = {};
  limits.candidate_files = 1;
  log = read(limits);
  EXPECT_TRUE(log.metadata.scan_limited);
  EXPECT_EQ(log.metadata.files_read, 1u);
}

TEST_F(DiagnosticReader, CountsUnreadableEntriesAndGoesOn) {
  file(bucket() / "main-1-1-00000001.log", line(1, "kept"));
  fs::create_directories(bucket() / "main-1-1-00000002.log");  // a folder with a segment name
  fs::create_directories(logs() / "v2" / "retention.json");
  file(logs() / "v2" / "retention-tray.json", "{}");
  SessionRuntimeLog log = read();
  EXPECT_EQ(*log.contents, line(1, "kept"));
  EXPECT_EQ(log.metadata.read_errors, 2u);  // the retention folder and the segment-named folder
  EXPECT_TRUE(log.metadata.retention_applied);
  EXPECT_EQ(log.metadata.files_read, 1u);
}

}  // namespace
}  // namespace mirel
