#include "agent/tools/capture_frame.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <vector>

namespace mirel::agent::tools {
namespace {

using u128 = unsigned __int128;

bool channel_is_flat(std::uint64_t n, std::uint64_t sum, std::uint64_t squares) {
  u128 spread = u128(n) * squares - u128(sum) * sum;
  return spread <= u128(4) * n * n;
}

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  double pi_x = M_PI * x;
  return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// The contributing source samples of every target sample along one axis.
std::vector<Tap> lanczos_taps(std::uint32_t source, std::uint32_t target) {
  std::vector<Tap> taps(target);
  double scale = double(source) / target;
  double support = 3.0 * std::max(1.0, scale);
  double filter_scale = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < target; ++i) {
    double center = (i + 0.5) * scale;
    auto low = static_cast<std::int64_t>(std::floor(center - support));
    auto high = static_cast<std::int64_t>(std::ceil(center + support));
    low = std::max<std::int64_t>(low, 0);
    high = std::min<std::int64_t>(high, source);
    Tap& tap = taps[i];
    tap.first = static_cast<std::uint32_t>(low);
    double total = 0;
    for (std::int64_t s = low; s < high; ++s) {
      double weight = lanczos3((s + 0.5 - center) / filter_scale);
      tap.weights.push_back(static_cast<float>(weight));
      total += weight;
    }
    if (total != 0) {
      for (float& weight : tap.weights) weight = static_cast<float>(weight / total);
    }
  }
  return taps;
}

std::uint8_t clamp_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

struct PngErrorState {
  std::jmp_buf jump;
  std::string message;
};

void png_error_handler(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  state->message = message ? message : "unknown error";
  std::longjmp(state->jump, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

}  // namespace

bool is_blank_capture_frame(std::string_view rgba) {
  std::uint64_t n = rgba.size() / 4;
  if (n == 0) return false;
  bool all_dark = true;
  std::uint64_t white = 0;
  std::array<std::uint64_t, 3> sums{}, squares{};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rgba.data());
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* pixel = bytes + i * 4;
    all_dark = all_dark && pixel[0] <= 3 && pixel[1] <= 3 && pixel[2] <= 3;
    if (pixel[0] >= 252 && pixel[1] >= 252 && pixel[2] >= 252) ++white;
    for (int c = 0; c < 3; ++c) {
      sums[c] += pixel[c];
      squares[c] += std::uint64_t(pixel[c]) * pixel[c];
    }
  }
  if (all_dark) return true;
  if (u128(white) * 100 >= u128(n) * 99) return true;
  for (int c = 0; c < 3; ++c) {
    if (!channel_is_flat(n, sums[c], squares[c])) return false;
  }
  return true;
}

bool is_near_black_frame(std::string_view rgba) {
  if (rgba.size() < 4) return false;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      if (static_cast<std::uint8_t>(rgba[i + c]) > 3) return false;
    }
  }
  return true;
}

std::pair<std::uint32_t, std::uint32_t> capture_target_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t max_dimension) {
  std::uint64_t w = width, h = height, limit = max_dimension;
  if (std::max(w, h) <= limit) return {width, height};
  if (w >= h) return {max_dimension, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, limit * h / w))};
  return {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, limit * w / h)), max_dimension};
}

std::string scale_rgba_lanczos3(std::string_view rgba, std::uint32_t width, std::uint32_t height,
                                std::uint32_t new_width, std::uint32_t new_height) {
  const auto* source = reinterpret_cast<const std::uint8_t*>(rgba.data());
  auto horizontal = lanczos_taps(width, new_width);
  auto vertical = lanczos_taps(height, new_height);
  // Rows first into floats, then columns into bytes.
  std::vector<float> middle(std::size_t(new_width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = source + std::size_t(y) * width * 4;
    float* out = middle.data() + std::size_t(y) * new_width * 4;
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const Tap& tap = horizontal[x];
      std::array<float, 4> sum{};
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const std::uint8_t* pixel = row + std::size_t(tap.first + k) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * pixel[c];
      }
      std::copy(sum.begin(), sum.end(), out + std::size_t(x) * 4);
    }
  }
  std::string result(std::size_t(new_width) * new_height * 4, '\0');
  auto* target = reinterpret_cast<std::uint8_t*>(result.data());
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const Tap& tap = vertical[y];
    for (std::uint32_t x = 0; x < new_width; ++x) {
      std::array<float, 4> sum{};
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* pixel = middle.data() + (std::size_t(tap.first + k) * new_width + x) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * pixel[c];
      }
      std::uint8_t* out = target + (std::size_t(y) * new_width + x) * 4;
      for (int c = 0; c < 4; ++c) out[c] = clamp_byte(sum[c]);
    }
  }
  return result;
}

Result<std::string> encode_rgba_png(std::string_view rgba, std::uint32_t width, std::uint32_t height) {
  if (std::uint64_t(width) * height * 4 > rgba.size()) return fail("image buffer is shorter than its size");
  std::string out;
  PngErrorState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, &png_error_handler, &png_warning_handler);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("out of memory");
  }
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    return fail(state.message);
  }
  png_set_write_fn(png, &out, &append_png_bytes, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(rgba.data() + std::size_t(y) * width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace mirel::agent::tools
