#include "agent/tools/mirelscope_curve_image.h"

#include <gtest/gtest.h>

namespace mirel::agent::tools {
namespace {

TEST(CurveImageFailure, CodeReasonAndFixedSentenceInOrder) {
  constexpr char kTail[] =
      ". Do not create an Agent Report that claims the curve image is attached; retry read-curve with a compatible "
      "MirelScope plugin or report this concrete blocker.";
  EXPECT_EQ(curve_image_unavailable_text("the exported PNG path is not a regular file"),
            std::string("MIRELSCOPE_CURVE_IMAGE_ASSET_UNAVAILABLE: the exported PNG path is not a regular file") + kTail);
  EXPECT_EQ(curve_image_unavailable_text(""), std::string("MIRELSCOPE_CURVE_IMAGE_ASSET_UNAVAILABLE: ") + kTail);
}

}  // namespace
}  // namespace mirel::agent::tools
