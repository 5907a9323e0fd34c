#pragma once
// Hides credentials in diagnostic messages: authorization header values,
// provider API keys and values of keys whose names say they hold a secret,
// also inside JSON strings that were escaped once or several times.

#include <string>
#include <string_view>

namespace mirel {

// The redacted text. `depth` counts the JSON string levels already decoded;
// callers pass 0. Texts without anything to hide come back byte for byte.
std::string redact_diagnostic_text(std::string_view text, unsigned depth = 0);
// The same for a message the caller gives away (it comes back when there is nothing to hide).
std::string redact_diagnostic_message(std::string text);

}  // namespace mirel
