#include "core/mcu/reze_build_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace mirel {
namespace {

TEST(RezeBuildOutput, MatchesTheTargetsOutputFilesOnly) {
  testing::TempDir dir;
  for (const char* name : {"app.axf", "app.hex", "app.bin", "App.axf", "app.map", "APP.HEX"}) {
    std::ofstream(dir / name) << "x";
  }
  std::filesystem::create_directory(dir / "app.elf");
  auto matches = [&dir](const char* output_name, const char* entry) {
    return is_reze_build_output(output_name, dir / entry);
  };
  EXPECT_TRUE(matches("app", "app.axf"));
  EXPECT_TRUE(matches("app", "app.hex"));
  EXPECT_TRUE(matches("Objects/app", "app.bin"));
  EXPECT_FALSE(matches("app", "App.axf"));  // stem differs in case
  EXPECT_FALSE(matches("app", "app.map"));
  EXPECT_FALSE(matches("app", "app.elf"));  // a folder
  EXPECT_TRUE(matches("APP.HEX", "APP.HEX"));
  EXPECT_FALSE(matches("APP.HEX", "app.hex"));
  EXPECT_FALSE(matches("APP.HEX", "app.axf"));
}

}  // namespace
}  // namespace mirel
