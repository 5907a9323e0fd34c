#include "core/asset_paths.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(AssetPaths, ParentSegmentsAreRefused) {
  EXPECT_TRUE(asset_path_has_parent_segment("/assets/../secret"));
  EXPECT_TRUE(asset_path_has_parent_segment(".."));
  EXPECT_FALSE(asset_path_has_parent_segment("/assets/.../x"));
  EXPECT_FALSE(asset_path_has_parent_segment("/assets/..x/y"));
}

}  // namespace
}  // namespace mirel
