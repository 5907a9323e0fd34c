#include "platform/no_replace_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mirel::platform {
namespace {

namespace fs = std::filesystem;

TEST(NoReplaceFile, CreatesOnceAndNeverReplaces) {
  testing::TempDir folder;
  fs::path target = folder / "a.json";
  ASSERT_TRUE(create_file_no_replace(target, "first", mode_t{0600}).ok());
  EXPECT_EQ(folder.read("a.json"), "first");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  Status again = create_file_no_replace(target, "second", std::nullopt);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, kNoReplaceExists);
  EXPECT_EQ(folder.read("a.json"), "first");

  Status refused = create_file_no_replace(folder / "b.json", "x", std::nullopt, [] { return Status(fail("folder moved")); });
  EXPECT_EQ(refused.error().message, "folder moved");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file is left";

  EXPECT_EQ(create_file_no_replace(folder / "missing" / "c.json", "x", std::nullopt).error().code, kNoReplaceCreateTemp);
}

}  // namespace
}  // namespace mirel::platform
