#include "core/toolchain_paths.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(ToolchainPaths, AddUniquePathIgnoresOnlyAsciiCase) {
  std::vector<std::filesystem::path> candidates = {"/opt/reze/uv4/HOST"};
  add_unique_path(candidates, "/OPT/Reze/UV4/host");
  EXPECT_EQ(candidates.size(), 1u);
  add_unique_path(candidates, "/opt/reze/uv4/host2");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates.back(), "/opt/reze/uv4/host2");
  add_unique_path(candidates, "/opt/\xC3\x84");  // Ä
  add_unique_path(candidates, "/opt/\xC3\xA4");  // ä: another entry
  EXPECT_EQ(candidates.size(), 4u);
}

TEST(ToolchainPaths, ParentDirVersionReadsTheParentFolderName) {
  struct Case {
    std::string path;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"/opt/Qt/5.15.2/gcc_64", "5.15.2"},
      {"/opt/Qt/5.15.2/gcc_64/", "5.15.2"},
      {"/opt/Qt/Tools/mingw", std::nullopt},
      {"/opt/Qt/6.5/gcc_64", std::nullopt},
      {"/opt/Qt/v6.5.3/gcc", std::nullopt},
      {"/sdk/1.2.3-beta.1/bin", "1.2.3-beta.1"},
      {"1.2.3/x", "1.2.3"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/x", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    auto version = parent_dir_version(c.path);
    EXPECT_EQ(version ? std::optional(version->to_string()) : std::nullopt, c.version) << c.path;
  }
}

}  // namespace
}  // namespace mirel
