#pragma once
// Canonical JSON: the one byte form of a value that digests, approval keys and fingerprints are
// taken over. It is a stored contract: the same value gives the same bytes in every release.
//
// No whitespace; integers in decimal; doubles in shortest round-trip form with "0.0"/"-0.0",
// positional notation for decimal exponents -5..=15 ("100.0", "0.00001") and otherwise
// exponent notation with a signed exponent ("1e+16", "1.5e-7"); strings with the escapes \b \t
// \n \f \r \" \\ and \u00xx (lowercase) for other control characters, all else as UTF-8 bytes;
// object members in ascending byte order of their keys.

#include <array>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/sha256.h"
#include "core/json/value.h"

namespace mirel::json {

using Sha256Digest = ::mirel::Sha256Digest;

// Appends the canonical form of `value` to `out` (never clears it). Fails only for values the
// form cannot hold (a non-finite double, a string that is not UTF-8): "Unable to encode canonical
// JSON key: {error}" or "Unable to encode canonical JSON value: {error}"; bytes appended before the
// failure stay in `out`.
Status canonical_json_bytes(const Value& value, std::string& out);

// SHA-256 of the canonical form: 32 raw bytes, nothing added before or after the form.
Result<Sha256Digest> canonical_json_sha256(const Value& value);

}  // namespace mirel::json
