#pragma once
// Hexadecimal text of byte strings.

#include <optional>
#include <string>
#include <string_view>

namespace mirel {

// Two lower-case digits per byte.
std::string hex_encode(std::string_view bytes);
// Two upper-case digits per byte.
std::string hex_encode_upper(std::string_view bytes);
// The bytes of an even-length run of hexadecimal digits (either case); none otherwise.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace mirel
