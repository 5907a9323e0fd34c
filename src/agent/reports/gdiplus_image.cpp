#include "agent/reports/gdiplus_image.h"

#include <png.h>

#include <cstring>
#include <string>

namespace mirel::agent {
namespace {

int number(GdiplusStatus status) { return static_cast<int>(status); }

GdiplusStatus dimension_status(std::uint32_t value) {
  return value == 0 ? GdiplusStatus::invalid_parameter : GdiplusStatus::ok;
}

bool pixels_match(const GdiplusImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

Result<GdiplusImage> load_gdiplus_image(std::string_view bytes) {
  png_image decoder;
  std::memset(&decoder, 0, sizeof decoder);
  decoder.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoder, bytes.data(), bytes.size())) {
    png_image_free(&decoder);
    return fail("GDI+ image load failed with status " + std::to_string(number(GdiplusStatus::unknown_image_format)));
  }
  decoder.format = PNG_FORMAT_RGBA;
  GdiplusImage image;
  image.width = decoder.width;
  image.height = decoder.height;
  image.rgba.resize(PNG_IMAGE_SIZE(decoder));
  if (!png_image_finish_read(&decoder, nullptr, image.rgba.data(), 0, nullptr)) {
    png_image_free(&decoder);
    return fail("GDI+ image load failed with status " + std::to_string(number(GdiplusStatus::invalid_parameter)));
  }
  return image;
}

Result<GdiplusImageSize> read_gdiplus_image_size(const GdiplusImage& image) {
  // Both lookups are made, as the preview reports the two statuses together.
  GdiplusStatus width = dimension_status(image.width);
  GdiplusStatus height = dimension_status(image.height);
  if (width != GdiplusStatus::ok || height != GdiplusStatus::ok) {
    return fail("GDI+ image size lookup failed with statuses " + std::to_string(number(width)) + "/" +
                std::to_string(number(height)));
  }
  return GdiplusImageSize{image.width, image.height};
}

Status save_gdiplus_image_png(const GdiplusImage& image, const std::filesystem::path& path) {
  auto failed = [](GdiplusStatus status) {
    return fail("GDI+ PNG encoding failed with status " + std::to_string(number(status)));
  };
  if (!pixels_match(image)) return failed(GdiplusStatus::invalid_parameter);
  png_image encoder;
  std::memset(&encoder, 0, sizeof encoder);
  encoder.version = PNG_IMAGE_VERSION;
  encoder.width = image.width;
  encoder.height = image.height;
  encoder.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&encoder, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    png_image_free(&encoder);
    return failed(GdiplusStatus::win32_error);
  }
  return {};
}

}  // namespace mirel::agent
