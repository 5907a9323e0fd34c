#pragma once
// UTF-8 and UTF-16 text: validation with the standard error description,
// lossy conversion (one U+FFFD per maximal invalid subsequence), counting of
// Unicode scalar values and UTF-16 units, and character boundaries.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

// Where UTF-8 validation stopped: the valid prefix length and, for an invalid
// sequence, its length in bytes (none when the input ended inside a sequence).
struct Utf8Error {
  size_t valid_up_to = 0;
  std::optional<size_t> error_len;

  // "invalid utf-8 sequence of {n} bytes from index {i}" or
  // "incomplete utf-8 byte sequence from index {i}".
  std::string describe() const;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

std::optional<Utf8Error> validate_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The length of the valid UTF-8 sequence starting at `at`; 0 when the bytes there are not one.
size_t valid_utf8_sequence_length(std::string_view text, size_t at);

// Valid sequences pass through; each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Invalid UTF-8 input is converted lossily first.
std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Counts of valid UTF-8 text (invalid input counts as its lossy form).
size_t count_scalars(std::string_view text);
size_t count_utf16_units(std::string_view text);

// Appends the UTF-8 form of a scalar value (a surrogate or out-of-range value as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// Character boundaries of valid UTF-8 text: the ends and every byte that is not a
// continuation byte.
bool is_char_boundary(std::string_view text, size_t index);
size_t floor_char_boundary(std::string_view text, size_t index);
size_t ceil_char_boundary(std::string_view text, size_t index);
// The first `count` scalar values (all of the text when it has fewer).
std::string_view take_scalars(std::string_view text, size_t count);

// Strips Unicode White_Space from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace mirel

namespace mirel {

// Full Unicode lower-case mapping (root locale); invalid UTF-8 is converted lossily first.
std::string unicode_lowercase(std::string_view text);

}  // namespace mirel
