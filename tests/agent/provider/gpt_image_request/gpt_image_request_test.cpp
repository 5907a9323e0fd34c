#include "agent/provider/gpt_image_request/gpt_image_request.h"

#include <gtest/gtest.h>

namespace mirel::provider {
namespace {

TEST(ImageGenerationRequest, NewImageAndEdit) {
  ImageGenerationInput input{"a red fox", "", "high", "png", "auto", std::nullopt, {}};
  EXPECT_EQ(build_image_generation_request("gpt-image", input).dump(),
            R"({"input":"a red fox","model":"gpt-image","stream":true,"tools":[{"action":"generate",)"
            R"("background":"auto","output_format":"png","quality":"high","size":"","type":"image_generation"}]})");

  input.output_compression = 0;
  input.reference_images = {"data:image/png;base64,AAA", "https://example.test/b.png"};
  EXPECT_EQ(build_image_generation_request("gpt-image", input).dump(),
            R"({"input":[{"content":[{"text":"a red fox","type":"input_text"},)"
            R"({"detail":"auto","image_url":"data:image/png;base64,AAA","type":"input_image"},)"
            R"({"detail":"auto","image_url":"https://example.test/b.png","type":"input_image"}],"role":"user"}],)"
            R"("model":"gpt-image","stream":true,"tools":[{"action":"edit","background":"auto",)"
            R"("output_compression":0,"output_format":"png","quality":"high","size":"","type":"image_generation"}]})");
}

}  // namespace
}  // namespace mirel::provider
