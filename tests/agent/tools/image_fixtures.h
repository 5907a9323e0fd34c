#pragma once
// Leading bytes of the image formats the readers check.

#include <string>

namespace mirel::testing {

inline const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
inline const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
inline const std::string kGifBytes = "GIF89a\x01\x00";
inline const std::string kWebpBytes = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

}  // namespace mirel::testing
