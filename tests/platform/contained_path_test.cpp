#include "platform/contained_path.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mirel::platform {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ContainedPath, CreatesPrivateFoldersFromTheRootDown) {
  testing::TempDir temp;
  const fs::path root = temp.path() / "profile";
  ASSERT_TRUE(create_folders_below(root, "config/deep").ok());
  for (const fs::path& folder : {root, root / "config", root / "config/deep"}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
  // Existing folders keep their mode.
  fs::create_directory(root / "shared");
  fs::permissions(root / "shared", fs::perms(0755));
  ASSERT_TRUE(create_folders_below(root, "shared/inner").ok());
  EXPECT_EQ(mode_of(root / "shared"), 0755u);
  EXPECT_EQ(mode_of(root / "shared/inner"), 0700u);
}

TEST(ContainedPath, ALinkWhereAFolderIsExpectedIsRefused) {
  testing::TempDir temp;
  const fs::path root = temp.path() / "profile";
  fs::create_directories(root);
  fs::create_directories(temp.path() / "outside");
  fs::create_directory_symlink(temp.path() / "outside", root / "config");
  const std::string refusal = (root / "config").string() + " is a symbolic link where a folder is expected";

  auto created = create_folders_below(root, "config/new");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message, refusal);
  EXPECT_FALSE(fs::exists(temp.path() / "outside/new"));

  auto opened = open_folder_below(root, "config", false);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, refusal);

  auto removed = remove_below(root, "config/anything");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().message, refusal);

  for (const char* escaping : {"../x", "a/../../x"}) EXPECT_FALSE(create_folders_below(root, escaping).ok()) << escaping;
}

TEST(ContainedPath, RemovingATreeRemovesLinksAsLinks) {
  testing::TempDir temp;
  const fs::path root = temp.path() / "profile";
  temp.write("outside/keep.txt", "keep");
  temp.write("profile/updates/pending/a/b/file.txt", "x");
  fs::create_directory_symlink(temp.path() / "outside", root / "updates/pending/a/folder_link");
  fs::create_symlink(temp.path() / "outside/keep.txt", root / "updates/pending/file_link");

  ASSERT_TRUE(remove_below(root, "updates/pending").ok());
  EXPECT_FALSE(fs::exists(root / "updates/pending"));
  EXPECT_TRUE(fs::exists(root / "updates"));
  EXPECT_EQ(temp.read("outside/keep.txt"), "keep");
  // Missing counts as removed; the root itself is never removed.
  EXPECT_TRUE(remove_below(root, "updates/pending").ok());
  EXPECT_TRUE(remove_below(root, "missing/deeper").ok());
  EXPECT_FALSE(remove_below(root, ".").ok());
}

TEST(ContainedPath, RelativeBelow) {
  EXPECT_EQ(relative_below("/home/u/.mirel_ai", "/home/u/.mirel_ai/config/x.json"), fs::path("config/x.json"));
  EXPECT_EQ(relative_below("/home/u/.mirel_ai/", "/home/u/.mirel_ai"), fs::path("."));
  EXPECT_EQ(relative_below("/home/u/.mirel_ai", "/home/u/.mirel_ai_other/x"), std::nullopt);
  EXPECT_EQ(relative_below("/home/u/.mirel_ai", "/home/u/.mirel_ai/../x"), std::nullopt);
}

}  // namespace
}  // namespace mirel::platform
