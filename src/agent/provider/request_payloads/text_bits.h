#pragma once
// Stand-ins for the shared UTF-8 helpers of src/base/utf.h (same names and
// meaning) until that module lands; then this header goes.

#include <cstddef>
#include <string_view>

namespace mirel::provider::detail {

// The first `count` scalar values of valid UTF-8 text.
std::string_view take_scalars(std::string_view text, std::size_t count);
std::size_t count_scalars(std::string_view text);
// Strips Unicode White_Space from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace mirel::provider::detail
