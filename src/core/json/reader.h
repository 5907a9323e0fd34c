#pragma once
// Reading JSON text (RFC 8259) into a Value.
//
// Errors name the first problem and where reading stopped: "{description} at line {l} column {c}",
// the line counted from 1 and the column being the number of bytes read on that line (0 at its
// start). Descriptions: "EOF while parsing a value|list|object|string", "expected value",
// "expected ident", "expected `,` or `]`", "expected `,` or `}`", "expected `:`",
// "key must be a string", "trailing comma", "trailing characters", "invalid number",
// "number out of range", "invalid escape", "invalid unicode code point",
// "lone leading surrogate in hex escape", "unexpected end of hex escape",
// "control character (\u0000-\u001F) found while parsing a string", "recursion limit exceeded".
//
// Numbers: an integer literal 0..=18446744073709551615 is unsigned, a negative one down to
// -9223372036854775808 is a negative integer, everything else (fraction, exponent, out of range,
// and -0) is a double. A double that overflows is "number out of range"; one that underflows is 0.
// Nesting is bounded: 127 nested arrays or objects are read, the 128th is refused.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::json {

inline constexpr int kMaxNestingDepth = 128;

struct ParseOptions {
  // Unset: a key repeated inside one object replaces the earlier occurrence (the form IPC values
  // are read in). Set: the repeat is refused with this description, positioned just after the key.
  std::string (*duplicate_key_error)(std::string_view key) = nullptr;
};

Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// " at line {l} column {c}" for a byte offset into `text` (the offset of the next byte to read).
std::string position_suffix(std::string_view text, std::size_t offset);

// "duplicate field `{key}`": the record reader's own text, usable as duplicate_key_error.
std::string duplicate_field_error(std::string_view key);

}  // namespace mirel::json
