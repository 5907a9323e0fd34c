#pragma once
// Byte-level pieces shared by the writers and the canonical form (not part of the module's API).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace mirel::json::text_internal {

// The first index from i on (in steps of 8 bytes) whose next 8 bytes are not all printable ASCII
// other than '"' and '\\': the bytes a string literal copies as they are.
std::size_t skip_plain_ascii(const unsigned char* p, std::size_t i, std::size_t n);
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
  bool pretty = false;     // two-space indentation, one member or element per line
  std::size_t indent = 0;  // levels the whole value is indented by (pretty)
};
// A whole value, without recursion.
TreeFailure append_tree(const Value& value, std::string& out, const TreeStyle& style, const char** reason);
// The compact form of a whole value. Canonical: exponents carry their sign, and a non-finite number
// or invalid UTF-8 fails (with `reason`) instead of being written as null or U+FFFD.
TreeFailure append_compact_tree(const Value& value, std::string& out, bool canonical, const char** reason);

}  // namespace mirel::json::text_internal
