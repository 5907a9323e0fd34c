#pragma once
// The texts of every record reading failure. They reach the web UI inside command argument
// errors and are part of the interface, so they are kept here in one place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace mirel::json {

// What a value was, as the first placeholder of "invalid type"/"invalid value" shows it:
// "null", "boolean `true`", "integer `-1`", "floating point `1.0`", "string \"x\"",
// "sequence", "map", "unit variant". A floating-point value shows its shortest round-trip digits
// written out without an exponent ("floating point `100000000000000000000.0`").
struct Unexpected {
  enum class What : unsigned char { null, boolean, unsigned_integer, negative_integer, floating, string,
                                    sequence, map, unit_variant };
  What what = What::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view string;
};
std::string describe(const Unexpected& unexpected);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected_keys);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> variants);
std::string invalid_type(const Unexpected& found, std::string_view expected);
std::string invalid_value(const Unexpected& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "struct {name} with {n} elements" ("with 1 element" for one).
std::string struct_with_elements(std::string_view expecting, std::size_t count);
// "{n} elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t count);
std::string untagged_no_match(std::string_view union_name);

}  // namespace mirel::json
