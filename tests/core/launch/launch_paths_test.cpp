#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/launch/launch_paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::launch {
namespace {

namespace fs = std::filesystem;

class LaunchPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(temp_.path());
    fs::create_directories(root_ / "ws1" / "src");
    fs::create_directories(root_ / "ws2");
    std::ofstream(root_ / "ws1" / "src" / "a.c") << "a";
    std::ofstream(root_ / "ws1" / "src" / "b.h") << "b";
    fs::create_symlink(root_ / "ws2", root_ / "link-to-ws2");
    // Slots are process-wide: start each test empty.
    (void)take_pending_secondary_workspace_path();
    (void)take_pending_secondary_file_paths();
  }
  std::string at(const char* relative) const { return (root_ / relative).string(); }
  testing::TempDir temp_;
  fs::path root_;
};

TEST_F(LaunchPathsTest, FirstFolderAndEveryFileInOrder) {
  LaunchPaths found = resolve_launch_paths(
      {"--flag", at("missing"), at("ws1/src/b.h"), at("link-to-ws2"), at("ws1"), at("ws1/src/a.c"), ""}, std::nullopt);
  EXPECT_EQ(found.workspace, at("ws2"));  // the link resolved to its folder
  EXPECT_EQ(found.files, (std::vector<std::string>{at("ws1/src/b.h"), at("ws1/src/a.c")}));
  EXPECT_EQ(startup_workspace_path({"mirel_ai", at("ws1"), at("ws2")}), at("ws1"));
  // The program path is never considered, even when it names a folder.
  EXPECT_EQ(startup_workspace_path({at("ws2")}), std::nullopt);
}

TEST_F(LaunchPathsTest, SecondLaunchesAccumulateUntilTaken) {
  // Relative paths resolve against the second launch's working folder.
  EXPECT_TRUE(store_second_launch({"src/a.c", "src/b.h"}, at("ws1")));
  EXPECT_TRUE(store_second_launch({"."}, at("ws1")));
  EXPECT_TRUE(store_second_launch({at("ws2"), "src/a.c"}, at("ws1")));
  EXPECT_FALSE(store_second_launch({}, at("ws1")));
  EXPECT_FALSE(store_second_launch({"nothing-here"}, at("ws1")));
  // A blank working folder means relative paths resolve against ours, where they name nothing.
  EXPECT_FALSE(store_second_launch({"src/a.c"}, "   "));

  EXPECT_EQ(take_pending_secondary_workspace_path(), at("ws2"));
  EXPECT_EQ(take_pending_secondary_file_paths(),
            (std::vector<std::string>{at("ws1/src/a.c"), at("ws1/src/b.h"), at("ws1/src/a.c")}));
  EXPECT_EQ(take_pending_secondary_workspace_path(), std::nullopt);
  EXPECT_TRUE(take_pending_secondary_file_paths().empty());
}

TEST_F(LaunchPathsTest, OnlyFilesLeaveTheWorkspaceSlotAlone) {
  EXPECT_TRUE(store_second_launch({at("ws1")}, ""));
  EXPECT_TRUE(store_second_launch({at("ws1/src/a.c")}, ""));
  EXPECT_EQ(take_pending_secondary_workspace_path(), at("ws1"));
}

TEST(DeviceName, Normalisation) {
  const std::string long_name(300, 'x');
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"build-box", "build-box"},
      {"  lab\tpc \n", "labpc"},
      {"a\x01" "b\x7f" "c", "abc"},
      {"caf\xc3\xa9\xc2\x85!", "caf\xc3\xa9!"},  // U+0085 is a control character
      {long_name, std::string(256, 'x')},
      {"   " + long_name, std::string(256, 'x')},
      {"\x01\x02", std::nullopt},
      {"   ", std::nullopt},
      {"bad\xff", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(normalize_device_name(raw), expected) << raw;
}

TEST(DeviceName, ComesFromTheSystem) {
  auto name = system_device_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
}

TEST(CanonicalPathText, ReplacesInvalidBytesAndKeepsUnresolvablePaths) {
  EXPECT_EQ(canonical_path_text("/no/such/\xff" "dir"), "/no/such/\xEF\xBF\xBD" "dir");
}

}  // namespace
}  // namespace mirel::launch
