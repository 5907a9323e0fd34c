#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).

#include <optional>
#include <string>
#include <string_view>

namespace mirel {

std::string base64_encode(std::string_view bytes);
// Strict: the length is a multiple of four, padding only at the end, no white space.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mirel
