#pragma once
// Byte-level pieces shared by the writers and the canonical form (not part of the module's API).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace mirel::json::text_internal {

// The first index from i on whose byte is not printable ASCII other than '"' and '\\' (the bytes
// a string literal holds as they are), or n. Eight bytes at a time.
inline std::size_t skip_plain_ascii(const unsigned char* p, std::size_t i, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // A byte of x is below b when (x - b) borrows into its high bit while x's own high bit is clear.
  // A borrow starts only at such a byte and runs toward later bytes, so the lowest flagged byte is
  // the first real one.
  auto below = [](std::uint64_t x, std::uint64_t b) { return (x - b * kOnes) & ~x & kHighs; };
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    const std::uint64_t flagged =
        (x & kHighs) | below(x, 0x20) | below(x ^ (0x22 * kOnes), 1) | below(x ^ (0x5C * kOnes), 1);
    if (flagged != 0) return i + static_cast<std::size_t>(__builtin_ctzll(flagged) >> 3);
  }
  while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\') ++i;
  return i;
}
// Length of the valid UTF-8 sequence at p (0 when it is not one).
std::size_t utf8_length(const unsigned char* p, std::size_t available);
// Appends a JSON string literal. Invalid UTF-8 becomes U+FFFD, or fails when !replace_invalid.
bool append_string(std::string_view text, std::string& out, bool replace_invalid);
// Shortest round-trip form of a finite double.
void append_double(double value, std::string& out, bool plus_exponent);
// The same digits written out without an exponent ("100000000000000000000.0", "0.0000001"): the
// form error texts describe a floating-point value in.
void append_double_positional(double value, std::string& out);
void append_unsigned(std::uint64_t value, std::string& out);
void append_signed(std::int64_t value, std::string& out);

enum class TreeFailure { none, key, value };
struct TreeStyle {
  bool canonical = false;  // see append_compact_tree
  bool pretty = false;     // one member or element per line
  std::size_t indent = 0;  // levels the whole value is indented by (pretty)
  std::size_t indent_step = 2;
  char indent_char = ' ';
  const DumpStyle* dump = nullptr;  // strings as Value::dump writes them
  std::string* dump_error = nullptr;
};
// A whole value, without recursion.
TreeFailure append_tree(const Value& value, std::string& out, const TreeStyle& style, const char** reason);
// The compact form of a whole value. Canonical: exponents carry their sign, and a non-finite number
// or invalid UTF-8 fails (with `reason`) instead of being written as null or U+FFFD.
TreeFailure append_compact_tree(const Value& value, std::string& out, bool canonical, const char** reason);

}  // namespace mirel::json::text_internal
