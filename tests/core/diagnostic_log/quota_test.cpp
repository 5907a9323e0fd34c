#include "core/diagnostic_log/quota.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_test_support.h"
#include "core/diagnostic_log/paths.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kNow = 1'800'000'000;
constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kRetention = 14 * kDay;

class DiagnosticQuota : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }

  // A segment file of `size` bytes modified at `modified` seconds.
  fs::path segment(const fs::path& bucket, const std::string& name, std::size_t size, std::uint64_t modified) {
    const fs::path path = root() / bucket / name;
    testing::write_file(path, std::string(size, 'x'));
    const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  Status check(std::uint64_t incoming, std::uint64_t quota, bool tray = false,
               const fs::path& target = fs::path()) {
    DiagnosticQuotaRequest request;
    request.root = root();
    request.target = target.empty() ? root() / "runtime" / "main-9-9-99999999.log" : target;
    request.incoming_bytes = incoming;
    request.byte_quota = quota;
    request.retention_seconds = kRetention;
    request.now_seconds = kNow;
    request.tray_class = tray;
    return check_diagnostic_quota(request);
  }

  std::size_t segments_left() const {
    std::size_t count = 0;
    for (const auto& file : testing::files_below(root())) count += is_diagnostic_segment_name(file.filename().string());
    return count;
  }

  TempDir dir_;
};

TEST_F(DiagnosticQuota, ChunkLargerThanQuotaTouchesNothing) {
  const auto old = segment("runtime", "main-1-1-00000001.log", 10, kNow - 30 * kDay);
  Status result = check(101, 100);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Diagnostic batch exceeds quota");
  EXPECT_TRUE(fs::exists(old));
}

TEST_F(DiagnosticQuota, DeletesOldestForByteQuotaAndExpiredFiles) {
  const auto expired = segment("runtime", "main-1-1-00000001.log", 10, kNow - kRetention - 1);
  const auto older = segment("sessions/session-0123456789", "main-1-1-00000002.log", 40, kNow - 100);
  const auto newer = segment("incidents", "main-1-1-00000003.log", 40, kNow - 50);
  const auto kept_at_limit = segment("runtime", "main-1-1-00000004.log", 10, kNow - kRetention);
  const auto text = segment("runtime", "notes.txt", 1000, kNow - 30 * kDay);

  // Far below the quota only what is past the retention age goes.
  Status result = check(30, 1 << 20);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_FALSE(fs::exists(expired));
  EXPECT_TRUE(fs::exists(kept_at_limit));  // exactly 14 days is not past the age
  EXPECT_TRUE(fs::exists(older));
  EXPECT_EQ(testing::read_file(root() / "retention.json"),
            "{\"retentionApplied\":true,\"lastCleanupAt\":" + std::to_string(kNow) + "}\n");

  // 10 + 40 + 40 present and 30 incoming against 100: the two oldest go.
  result = check(30, 100);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_FALSE(fs::exists(kept_at_limit));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_FALSE(fs::exists(root() / "sessions" / "session-0123456789"));  // emptied session bucket goes
  EXPECT_TRUE(fs::exists(newer));
  EXPECT_TRUE(fs::exists(text));  // not a segment: neither counted nor deleted
  EXPECT_TRUE(fs::is_directory(root() / "runtime"));
  EXPECT_TRUE(fs::is_directory(root() / "incidents"));
}

TEST_F(DiagnosticQuota, CountLimitDeletesOldestOnceAndKeepsTheTarget) {
  for (std::size_t i = 0; i < kDiagnosticMainFileLimit; ++i) {
    segment("runtime", "main-1-1-" + std::to_string(10000000 + i) + ".log", 1, kNow - 5000 + i);
  }
  ASSERT_TRUE(check(1, 1 << 20).ok());
  EXPECT_FALSE(fs::exists(root() / "runtime" / "main-1-1-10000000.log"));
  EXPECT_EQ(segments_left(), kDiagnosticMainFileLimit - 1);
  EXPECT_TRUE(fs::exists(root() / "retention.json"));
  EXPECT_FALSE(fs::exists(root() / "retention-tray.json"));

  // When the only file over the limits is the target itself, nothing goes.
  TempDir other;
  const fs::path target = other.path() / "runtime" / "main-1-1-00000001.log";
  testing::write_file(target, std::string(90, 'x'));
  DiagnosticQuotaRequest request{other.path(), target, 20, 100, kRetention, kNow, false};
  Status full = check_diagnostic_quota(request);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message, "Diagnostic store has no remaining quota");
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(DiagnosticQuota, ClassesDeleteOnlyTheirOwnFiles) {
  const auto tray_old = segment("runtime", "tray-1-1-00000001.log", 50, kNow - 30 * kDay);
  const auto main_old = segment("runtime", "main-1-1-00000001.log", 50, kNow - 30 * kDay);
  const auto plugin = segment("runtime", "plugin-1-1-00000001.log", 50, kNow - 10);
  const auto tray_new = segment("runtime", "tray-1-1-00000002.log", 50, kNow - 10);

  ASSERT_TRUE(check(10, 100, false).ok());  // main class: main and plugin files
  EXPECT_FALSE(fs::exists(main_old));
  EXPECT_TRUE(fs::exists(plugin));
  EXPECT_TRUE(fs::exists(tray_old));
  EXPECT_FALSE(fs::exists(root() / "retention-tray.json"));

  ASSERT_TRUE(check(10, 60, true, root() / "runtime" / "tray-9-9-00000001.log").ok());
  EXPECT_FALSE(fs::exists(tray_old));
  EXPECT_TRUE(fs::exists(tray_new));
  EXPECT_TRUE(fs::exists(plugin));
  EXPECT_TRUE(fs::exists(root() / "retention-tray.json"));
}

// One foreign object must not stop the cleanup that keeps the store writable.
TEST_F(DiagnosticQuota, ForeignEntriesAreSkippedAndCounted) {
  const auto old = segment("runtime", "main-1-1-00000001.log", 50, kNow - 100);
  testing::write_file(root() / "sessions" / "session-0123456789", "a stray file");
  fs::create_directories(root() / "retention.json");  // a folder where the marker goes
  testing::write_file(root() / "incidents", "not a folder");
  fs::create_directories(root() / "runtime" / "main-2-2-00000001.log");
  const auto before = diagnostic_foreign_entries();

  ASSERT_TRUE(check(60, 100).ok());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_GE(diagnostic_foreign_entries() - before, 4u);
  EXPECT_TRUE(fs::is_regular_file(root() / "sessions" / "session-0123456789"));
  EXPECT_TRUE(fs::is_directory(root() / "runtime" / "main-2-2-00000001.log"));
}

TEST_F(DiagnosticQuota, OvergrownStoreStillDeletesOldest) {
  const std::size_t files = 8193;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string bucket = i % 2 ? "runtime" : "sessions/session-0123456789";
    segment(bucket, "main-1-1-" + std::to_string(10000000 + i) + ".log", 1, kNow - 10000 + i);
  }
  ASSERT_TRUE(check(1, 1 << 20).ok());
  EXPECT_EQ(segments_left(), kDiagnosticMainFileLimit - 1);
  EXPECT_TRUE(fs::exists(root() / "runtime" / ("main-1-1-" + std::to_string(10000000 + files - 2) + ".log")));
  EXPECT_FALSE(fs::exists(root() / "runtime" / "main-1-1-10000001.log"));
}

}  // namespace
}  // namespace mirel
