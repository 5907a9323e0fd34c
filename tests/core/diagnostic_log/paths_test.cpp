#include "core/diagnostic_log/paths.h"

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_test_support.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(DiagnosticPaths, SegmentNameRule) {
  const std::pair<const char*, bool> cases[] = {
      {"main-1-2-3.log", true},
      {"tray-+1-2-3.log", true},
      {"helper-0-4294967295-18446744073709551615.log", true},
      {"plugin-340282366920938463463374607431768211455-1-1.log", true},
      {"cli-1-1-00000001.log", true},
      {"main-1-2.log", false},
      {"main-1-2-3-4.log", false},
      {"MAIN-1-2-3.log", false},
      {"main-1-4294967296-3.log", false},
      {"main-1-2-18446744073709551616.log", false},
      {"main-340282366920938463463374607431768211456-1-1.log", false},
      {"main-1-2-3.LOG", false},
      {"main--2-3.log", false},
      {"main-+-2-3.log", false},
      {"main-++1-2-3.log", false},
      {"other-1-2-3.log", false},
      {"main-1-2-3.log.tmp", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_diagnostic_segment_name(name), expected) << name;
}

TEST(DiagnosticPaths, MissingPartsAreAbsentWithCreateOff) {
  TempDir dir;
  const fs::path logs = dir.path() / "profile" / "logs";
  auto root = resolve_diagnostic_root(logs, false);
  ASSERT_TRUE(root.ok());
  EXPECT_FALSE(root->has_value());  // no logs folder
  fs::create_directories(logs);
  root = resolve_diagnostic_root(logs, false);
  ASSERT_TRUE(root.ok());
  EXPECT_FALSE(root->has_value());  // no v2
  EXPECT_FALSE(fs::exists(logs / "v2"));

  fs::create_directories(logs / "v2");
  for (std::optional<std::string_view> session : {std::optional<std::string_view>(), std::optional<std::string_view>("session-0123456789")}) {
    auto bucket = resolve_diagnostic_bucket(logs / "v2", session, false);
    ASSERT_TRUE(bucket.ok());
    EXPECT_FALSE(bucket->has_value());
  }
  fs::create_directories(logs / "v2" / "sessions");
  auto bucket = resolve_diagnostic_bucket(logs / "v2", "session-0123456789", false);
  ASSERT_TRUE(bucket.ok());
  EXPECT_FALSE(bucket->has_value());
  EXPECT_TRUE(fs::is_empty(logs / "v2" / "sessions"));

  bucket = resolve_diagnostic_bucket(logs / "v2", "session-0123456789", true);
  ASSERT_TRUE(bucket.ok() && bucket->has_value());
  EXPECT_EQ(**bucket, logs / "v2" / "sessions" / "session-0123456789");
  auto too_long = resolve_diagnostic_bucket(logs / "v2", "session-" + std::string(121, 'a'), true);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message, "Invalid diagnostic session ID");
}

TEST(DiagnosticPaths, CreatesTheProfileFolderAndRefusesLinks) {
  TempDir dir;
  const fs::path logs = dir.path() / "a" / "b" / "logs";
  auto root = resolve_diagnostic_root(logs, true);
  ASSERT_TRUE(root.ok() && root->has_value());
  EXPECT_TRUE(fs::is_directory(logs / "v2"));

  const fs::path other_logs = dir.path() / "other" / "logs";
  fs::create_directories(other_logs);
  fs::create_directory_symlink(logs / "v2", other_logs / "v2");
  for (bool create : {false, true}) {
    auto linked = resolve_diagnostic_root(other_logs, create);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().message, "Diagnostic directory is not an ordinary directory");
  }

  testing::write_file(dir.path() / "file", "x");
  auto info = inspect_diagnostic_file(dir.path() / "file");
  ASSERT_TRUE(info.ok() && info->has_value());
  EXPECT_EQ((*info)->size, 1u);
  auto folder = inspect_diagnostic_file(dir.path() / "a");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Diagnostic file is not an ordinary file");
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  EXPECT_FALSE(inspect_diagnostic_file(dir.path() / "link").ok());
  auto missing = inspect_diagnostic_file(dir.path() / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST(DiagnosticPaths, LockIsExclusivePerClass) {
  TempDir dir;
  auto held = lock_diagnostic_store(dir.path(), false, std::chrono::milliseconds(200));
  ASSERT_TRUE(held.ok()) << held.error().message;
  const auto start = std::chrono::steady_clock::now();
  auto second = lock_diagnostic_store(dir.path(), false, std::chrono::milliseconds(200));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "Diagnostic store is busy");
  EXPECT_EQ(second.error().code, "timed_out");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  auto tray = lock_diagnostic_store(dir.path(), true, std::chrono::milliseconds(0));
  EXPECT_TRUE(tray.ok());  // the tray class has its own lock file
  EXPECT_TRUE(fs::exists(dir.path() / ".quota.lock"));
  EXPECT_TRUE(fs::exists(dir.path() / ".recovery-quota.lock"));
}

TEST(DiagnosticPaths, FolderInPlaceOfLockFileStillLocks) {
  TempDir dir;
  fs::create_directory(dir.path() / ".quota.lock");
  const auto foreign_before = diagnostic_foreign_entries();
  auto held = lock_diagnostic_store(dir.path(), false, std::chrono::milliseconds(200));
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_GT(diagnostic_foreign_entries(), foreign_before);
  auto second = lock_diagnostic_store(dir.path(), false, std::chrono::milliseconds(20));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "Diagnostic store is busy");

  // A link is never followed.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".recovery-quota.lock");
  auto linked = lock_diagnostic_store(dir.path(), true, std::chrono::milliseconds(20));
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message, "Diagnostic file is not an ordinary file");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace mirel
