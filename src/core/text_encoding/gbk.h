#pragma once
// The "GBK" decoder of the WHATWG Encoding Standard (which is its gb18030
// decoder): one-, two- and four-byte sequences, 0x80 as the euro sign, errors
// recovered the standard's way. No byte order mark is looked at.

#include <optional>
#include <string>
#include <string_view>

namespace mirel {

// The UTF-8 text, or none at the first malformed sequence.
std::optional<std::string> decode_gbk_strict(std::string_view bytes);
// The UTF-8 text with U+FFFD for every malformed sequence.
std::string decode_gbk_lossy(std::string_view bytes);

// The standard's GBK encoder: ASCII as is, U+20AC as 0x80, every other character by its first
// two-byte pointer. None when a character has no GBK form (GBK has no four-byte sequences) or
// the text is not valid UTF-8.
std::optional<std::string> encode_gbk(std::string_view text);

}  // namespace mirel
