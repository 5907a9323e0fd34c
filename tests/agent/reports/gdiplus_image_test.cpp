#include "agent/reports/gdiplus_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

TEST(GdiplusImage, SizeAndPngRoundTrip) {
  testing::TempDir dir;
  GdiplusImage image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0x7f)};
  image.rgba[0] = 0xff;
  auto size = read_gdiplus_image_size(image);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(size->width, 3u);
  EXPECT_EQ(size->height, 2u);

  const auto file = dir / "preview.png";
  ASSERT_TRUE(save_gdiplus_image_png(image, file));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto loaded = load_gdiplus_image(bytes);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->width, 3u);
  EXPECT_EQ(loaded->height, 2u);
  EXPECT_EQ(loaded->rgba, image.rgba);
}

TEST(GdiplusImage, FailureTexts) {
  GdiplusImage no_height{4, 0, {}};
  EXPECT_EQ(read_gdiplus_image_size(no_height).error().message, "GDI+ image size lookup failed with statuses 0/2");
  EXPECT_EQ(read_gdiplus_image_size(GdiplusImage{}).error().message,
            "GDI+ image size lookup failed with statuses 2/2");

  testing::TempDir dir;
  GdiplusImage image{1, 1, {1, 2, 3, 4}};
  EXPECT_EQ(save_gdiplus_image_png(image, dir / "missing" / "preview.png").error().message,
            "GDI+ PNG encoding failed with status 7");
  // A Windows metafile (its placeable header) has no rasteriser here.
  EXPECT_EQ(load_gdiplus_image(std::string("\xd7\xcd\xc6\x9a\0\0", 6)).error().message,
            "GDI+ image load failed with status 13");
}

}  // namespace
}  // namespace mirel::agent
