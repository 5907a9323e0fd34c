#pragma once
// Writing JSON text.
//
// Compact: no whitespace anywhere. Pretty: two-space indentation, one member or element per line,
// ": " between key and value, "{}" and "[]" for empty containers, and no final newline (callers
// that store whole documents append one). Strings use the escapes \" \\ \b \f \n \r \t and
// \u00xx (lowercase hex) for the other control characters; everything else, U+007F and non-ASCII
// included, is written as its UTF-8 bytes (invalid UTF-8 in a held string becomes U+FFFD).
// Integers are written in full; doubles in the shortest form that reads back to the same value
// ("1.0", "0.1", "1e16", "1.5e-7"); a double that is not finite is written as null.
// Objects of a Value come out in ascending byte order of their keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace mirel::json {

std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);
void append_compact(const Value& value, std::string& out);

// Shortest round-trip text of a finite double: "1.0", "100.0", "0.001234", "1e16", "1.5e-7".
// With `plus_exponent`, positive exponents carry a sign ("1e+16"), the canonical form's style.
void append_double(double value, std::string& out, bool plus_exponent = false);
std::string format_double(double value);

// Appends `text` as a JSON string literal with the escapes above.
void append_string_literal(std::string_view text, std::string& out);

// Streaming writer for text built piece by piece (records in declaration order, documents).
class Writer {
 public:
  enum class Style { compact, pretty };
  explicit Writer(std::string& out, Style style = Style::compact) : out_(out), style_(style) {}

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void unsigned_integer128(unsigned __int128 value);  // in full decimal
  void signed_integer(std::int64_t value);
  void floating(double value);
  void string(std::string_view value);
  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();
  // A whole value, its objects in byte order of their keys.
  void value(const Value& value);

 private:
  void before_value();
  void newline_indent();
  void close(char bracket);

  std::string& out_;
  Style style_;
  std::vector<bool> has_items_;  // one per open container
  bool after_key_ = false;
};

}  // namespace mirel::json
