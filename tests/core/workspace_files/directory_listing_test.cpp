#include "core/workspace_files/directory_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/json/record.h"
#include "support/temp_dir.h"

namespace mirel::workspace_files {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::vector<std::string> names(const std::vector<DirectoryListEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.name + (entry.kind == "directory" ? "/" : ""));
  return out;
}

TEST(DirectoryListing, FoldersFirstThenLowerCasedNames) {
  testing::TempDir dir;
  touch(dir / "b.txt");
  fs::create_directory(dir / "A");
  touch(dir / "a.txt");
  fs::create_directory(dir / "Z");
  touch(dir / "Ärger.c");
  touch(dir / "apple");
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"A/", "Z/", "a.txt", "apple", "b.txt", "Ärger.c"}));
  const DirectoryListEntry& folder = (*entries)[0];
  EXPECT_EQ(folder.path, (dir / "A").string());
  EXPECT_TRUE(folder.has_children);
  EXPECT_FALSE((*entries)[2].has_children);
}

TEST(DirectoryListing, LinksShortcutsPermissionsAndOddNames) {
  testing::TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  fs::create_symlink(dir / "gone", dir / "dangling");
  touch(dir / "x.lnk");
  touch(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0444);
  touch(dir / std::string("bad\xff"));
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"linked/", "real/", "", "dangling", "locked", "x.lnk"}));
  for (const auto& entry : *entries) {
    EXPECT_FALSE(entry.target_path.has_value()) << entry.path;
    EXPECT_EQ(entry.readonly, entry.name == "locked") << entry.path;
  }
  EXPECT_EQ((*entries)[2].path, (dir.path() / "bad").string() + "\xEF\xBF\xBD");
}

TEST(DirectoryListing, EmptyMissingAndWireForm) {
  testing::TempDir dir;
  auto empty = list_directory(dir.path());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto missing = list_directory(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Unable to list directory: No such file or directory (os error 2)");
  DirectoryListEntry entry{"/w/a", std::nullopt, "a", "file", false, false};
  EXPECT_EQ(json::encode_compact(entry), R"({"path":"/w/a","name":"a","kind":"file","readonly":false,"has_children":false})");
}

}  // namespace
}  // namespace mirel::workspace_files
