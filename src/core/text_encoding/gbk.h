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

}  // namespace mirel
