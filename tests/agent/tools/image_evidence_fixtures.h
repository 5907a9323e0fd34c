#pragma once
// PNGs made in the test and image evidence that describes them.

#include <cstdint>
#include <string>

#include "agent/tools/capture_frame.h"
#include "base/sha256.h"
#include "core/json/value.h"

namespace mirel::testing {

// A PNG of the size with a horizontal gradient, so that no two sizes or seeds share bytes.
inline std::string make_png(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0) {
  std::string rgba(std::size_t(width) * height * 4, '\0');
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      char* pixel = rgba.data() + (std::size_t(y) * width + x) * 4;
      pixel[0] = static_cast<char>(x * 255 / (width > 1 ? width - 1 : 1));
      pixel[1] = static_cast<char>(seed);
      pixel[2] = static_cast<char>(y * 7);
      pixel[3] = static_cast<char>(0xFF);
    }
  }
  return agent::tools::encode_rgba_png(rgba, width, height).value();
}

// Evidence of a 0..10 s plot with one subplot, ticks every 2 s, matching the PNG.
inline json::Value evidence_for(const std::string& png, std::uint32_t width, std::uint32_t height) {
  json::Value range{{"min", 0.0}, {"max", 10.0}, {"unit", "seconds"}};
  return json::Value{
      {"schema", "mirel_curve_image_evidence_v1"},
      {"imageSha256", sha256_hex(png)},
      {"windowId", "scope-1"},
      {"dataEpoch", "epoch-7"},
      {"exportId", "export-3"},
      {"actualRange", range},
      {"requestedRange", range},
      {"coverage", "full"},
      {"axes", json::Value::array({json::Value{{"subplot", 0},
                                               {"range", range},
                                               {"majorTicks", {0.0, 2.0, 4.0, 6.0, 8.0, 10.0}},
                                               {"majorTickStep", 2.0}}})},
      {"includedChannels", {"CH1", "CH2"}},
      {"imageWidth", width},
      {"imageHeight", height},
      {"timeBaseStatus", "sampled"},
      {"sampleRateSource", "device"},
      {"continuity", "not_verified"},
      {"imageImmutable", true},
      {"liveBufferFrozen", false},
  };
}

}  // namespace mirel::testing
