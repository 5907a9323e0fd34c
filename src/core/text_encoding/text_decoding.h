#pragma once
// Turning files and byte buffers into text. Text in this system comes as UTF-8,
// UTF-8 with a byte order mark, or GBK; every reader of such text comes here
// instead of assuming UTF-8.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel {

struct DecodedText {
  std::string text;      // UTF-8, without a byte order mark
  const char* encoding;  // "utf-8", "utf-8-bom" or "gbk"
};

inline constexpr char kEncodingUtf8[] = "utf-8";
inline constexpr char kEncodingUtf8Bom[] = "utf-8-bom";
inline constexpr char kEncodingGbk[] = "gbk";

// Strict: a UTF-16 byte order mark, invalid UTF-8 after a UTF-8 mark, and bytes
// that are neither UTF-8 nor GBK are refused with a message.
Result<DecodedText> decode_text_file(std::string_view bytes);
// Lenient: only a UTF-16 byte order mark is refused; malformed sequences become U+FFFD.
Result<DecodedText> decode_large_text_file(std::string_view bytes);

// The file's bytes; with a limit, at most `limit + 1` bytes are read so a caller can tell a file
// that grew past it. Errors are the system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                    std::optional<std::uint64_t> limit = std::nullopt);

// Reads a whole file and decodes it strictly.
Result<DecodedText> read_text_file_decoded(const std::filesystem::path& path);
// Text to show or log whatever the bytes hold; never fails.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace mirel
