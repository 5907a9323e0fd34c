#include "agent/tools/capture_frame.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace mirel::agent::tools {
namespace {

std::string pixels(const std::vector<std::array<int, 4>>& list) {
  std::string bytes;
  for (const auto& p : list) {
    for (int c : p) bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

std::string repeat(std::array<int, 4> pixel, int count) {
  return pixels(std::vector<std::array<int, 4>>(static_cast<std::size_t>(count), pixel));
}

TEST(CaptureFrame, BlankFrameTest) {
  const std::string half_100_104 = repeat({100, 0, 0, 255}, 50) + repeat({104, 0, 0, 255}, 50);
  const std::string half_100_105 = repeat({100, 0, 0, 255}, 50) + repeat({105, 0, 0, 255}, 50);
  struct Case {
    const char* name;
    std::string frame;
    bool blank;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"three bytes", "abc", false},
      {"one pixel", pixels({{200, 10, 90, 255}}), true},
      {"five bytes judged on one pixel", pixels({{200, 10, 90, 255}}) + "x", true},
      {"dark", repeat({0, 3, 2, 255}, 100), true},
      {"dark but one, otherwise flat", repeat({0, 3, 2, 255}, 99) + pixels({{4, 0, 0, 255}}), true},
      {"99 % white", repeat({252, 255, 252, 255}, 99) + pixels({{0, 0, 0, 255}}), true},
      {"98 % white", repeat({252, 255, 252, 255}, 98) + repeat({0, 0, 0, 255}, 2), false},
      {"grey", repeat({128, 128, 128, 255}, 64), true},
      {"variance 4", half_100_104, true},
      {"variance 6.25", half_100_105, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank_capture_frame(c.frame), c.blank) << c.name;
  EXPECT_TRUE(is_near_black_frame(repeat({3, 3, 3, 255}, 4)));
  EXPECT_FALSE(is_near_black_frame(repeat({3, 3, 3, 255}, 4) + pixels({{0, 4, 0, 255}})));
  EXPECT_FALSE(is_near_black_frame(""));
}

TEST(CaptureFrame, TargetSizeKeepsTheAspectWithinTheLargestSide) {
  struct Case {
    std::uint32_t w, h, limit, out_w, out_h;
  };
  const Case cases[] = {
      {3000, 1000, 1600, 1600, 533}, {1000, 3000, 1600, 533, 1600}, {2000, 2000, 1600, 1600, 1600},
      {1200, 900, 1600, 1200, 900},  {1, 5000, 512, 1, 512},          {5000, 1, 512, 512, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_target_size(c.w, c.h, c.limit), std::make_pair(c.out_w, c.out_h)) << c.w << "x" << c.h;
  }
}

TEST(CaptureFrame, ScalesWithLanczosAndEncodesPng) {
  // A flat colour stays that colour; a left-black right-white frame keeps its sides.
  std::string flat = repeat({10, 200, 30, 255}, 64 * 48);
  std::string scaled = scale_rgba_lanczos3(flat, 64, 48, 16, 12);
  ASSERT_EQ(scaled.size(), 16u * 12 * 4);
  EXPECT_EQ(scaled.substr(0, 4), pixels({{10, 200, 30, 255}}));
  EXPECT_EQ(scaled.substr(scaled.size() - 4), pixels({{10, 200, 30, 255}}));
  std::string halves;
  for (int y = 0; y < 40; ++y) halves += repeat({0, 0, 0, 255}, 40) + repeat({255, 255, 255, 255}, 40);
  std::string small = scale_rgba_lanczos3(halves, 80, 40, 20, 10);
  EXPECT_LE(static_cast<unsigned char>(small[4 * 2]), 5);
  EXPECT_GE(static_cast<unsigned char>(small[4 * 17]), 250);

  auto png = encode_rgba_png(halves, 80, 40);
  ASSERT_TRUE(png.ok());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
  image.format = PNG_FORMAT_RGBA;
  std::string decoded(PNG_IMAGE_SIZE(image), '\0');
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
  EXPECT_EQ(image.width, 80u);
  EXPECT_EQ(image.height, 40u);
  EXPECT_EQ(decoded, halves);
  EXPECT_FALSE(encode_rgba_png("short", 80, 40).ok());
}

}  // namespace
}  // namespace mirel::agent::tools
