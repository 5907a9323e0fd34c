#pragma once
// Encoding names and writing text back. A file keeps the encoding it was read in: the caller
// holds the canonical name that decoding returned ("utf-8", "utf-8-bom" or "gbk") and encodes the
// new text under that name.

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/text_encoding/text_decoding.h"

namespace mirel {

// Trimmed and ASCII-lower-cased: "utf8"/"utf-8", "utf8-bom"/"utf-8-bom", "gbk"/"ansi"/"cp936"/
// "gb2312". Anything else: "Unsupported text encoding: {label as given}".
Result<const char*> parse_text_encoding(std::string_view label);
bool is_supported_text_encoding(std::string_view label);

// Canonical names only; a label such as "UTF-8" is refused like an unknown name. GBK text with a
// character outside GBK: "Contents cannot be encoded as GBK without replacement characters".
Result<std::string> encode_text(std::string_view text, std::string_view canonical_name);

// Lenient decoding under a named encoding (malformed sequences become U+FFFD); for "utf-8-bom"
// a leading mark is dropped when `strip_byte_order_mark` is set and more than two bytes came.
Result<DecodedText> decode_text_with_encoding(std::string_view bytes, std::string_view label,
                                              bool strip_byte_order_mark);

}  // namespace mirel
