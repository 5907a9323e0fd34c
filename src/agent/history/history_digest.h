#pragma once
// The history digest: the SHA-256 of a JSON value's history text. It identifies entries and
// decisions of a session's history view, so its text is a stored contract of its own: integral
// floating-point numbers are written as integers, other numbers in shortest round-trip form with
// exponents written without "+" ("1e-7", "1.8446744073709552e19"), object members in byte order of
// their keys, strings with the escapes \" \\ \b \f \n \r \t and \u00xx for other control characters.
// It is not the canonical form of core/json ("1e+16"); the two must never be mixed.

#include <string>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// Integral floating-point numbers become i64 when in [-2^63, 2^63), else u64 when in [0, 2^64);
// everything else keeps its value. Containers deeper than the JSON reader's nesting limit are
// refused.
Result<json::Value> normalize_history_json_value(const json::Value& value);

// The history text of a value (normalized first). Fails for a non-finite number, a string that is
// not UTF-8, or nesting beyond the limit.
Result<std::string> history_json_text(const json::Value& value);

// 64 lowercase hexadecimal digits of the SHA-256 of the history text.
Result<std::string> history_json_digest(const json::Value& value);

}  // namespace mirel::agent
