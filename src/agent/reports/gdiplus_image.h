#pragma once
// The image helpers of the metafile preview: the size of a loaded image and its PNG file. The
// texts keep the status numbers of the image layer that the preview was first written against
// (0 ok, 2 invalid parameter, 7 system error, 13 unknown image format), so the preview's messages
// read the same everywhere. Images are decoded with libpng; a Windows metafile has no rasteriser
// here and fails to load with status 13.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mirel::agent {

enum class GdiplusStatus : int { ok = 0, invalid_parameter = 2, win32_error = 7, unknown_image_format = 13 };

// Eight-bit RGBA pixels, row by row.
struct GdiplusImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct GdiplusImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "GDI+ image load failed with status {}".
Result<GdiplusImage> load_gdiplus_image(std::string_view bytes);

// "GDI+ image size lookup failed with statuses {width status}/{height status}".
Result<GdiplusImageSize> read_gdiplus_image_size(const GdiplusImage& image);

// "GDI+ PNG encoding failed with status {}".
Status save_gdiplus_image_png(const GdiplusImage& image, const std::filesystem::path& path);

}  // namespace mirel::agent
