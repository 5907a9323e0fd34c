#pragma once
// Frames of captured windows: the blank-frame test, the scale to a largest side (Lanczos3) and
// the PNG encoding. A frame is top-down RGBA, 8 bits per channel, rows packed.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace mirel::agent::tools {

// True when the frame carries no usable picture: every pixel dark (each channel at most 3), at
// least 99 % white (each channel at least 252), or every channel flat (population variance at
// most 4). Bytes after the last whole pixel are ignored; no whole pixel is false.
bool is_blank_capture_frame(std::string_view rgba);

// Every pixel has red, green and blue at most 3 (and there is at least one pixel).
bool is_near_black_frame(std::string_view rgba);

// The size whose larger side is at most `max_dimension`, keeping the aspect (floored, at least 1).
std::pair<std::uint32_t, std::uint32_t> capture_target_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t max_dimension);

// Lanczos3 resampling of an RGBA frame to the new size.
std::string scale_rgba_lanczos3(std::string_view rgba, std::uint32_t width, std::uint32_t height,
                                std::uint32_t new_width, std::uint32_t new_height);

// 8-bit RGBA PNG, fast compression with adaptive row filters; the encoder's message on failure.
Result<std::string> encode_rgba_png(std::string_view rgba, std::uint32_t width, std::uint32_t height);

}  // namespace mirel::agent::tools
