#pragma once
// Equality of two JSON values by meaning, the one rule the stores and the agent compare with.

#include "core/json/value.h"

namespace mirel::json {

// Integers by mathematical value (signed and unsigned storage alike), floats by IEEE equality,
// an integer and a float only when the float is integral, within [-2^63, 2^64) and the same
// number (so 9007199254740993 is not 9007199254740992.0); strings byte for byte; arrays in
// order; objects by key, in any order. Walks with an explicit stack, so depth costs no recursion.
bool json_values_equal(const Value& a, const Value& b);

}  // namespace mirel::json
