#pragma once
// Language-independent code navigation over plain text: a declaration outline from four line
// patterns (Rust, TypeScript/JavaScript, C/C++ declarations, C/C++ function heads), the identifier
// at a line and column, and the whole-word test of the reference search. Identifier characters
// are the ASCII letters and digits, "_" and "$".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace mirel::agent::tools {

// {column, kind, line, name, path, preview} per declaration line, in line order; at most one per line.
json::Value scan_symbols_by_regex(std::string_view display_path, std::string_view source);

// The identifier at a 1-based line and column (0 counts as 1); a column just after an identifier
// still finds it.
std::optional<std::string> identifier_at_position(std::string_view source, std::size_t line, std::size_t column);

// The bytes [start, start + length) are not flanked by identifier characters.
bool is_whole_word_match(std::string_view text, std::size_t start, std::size_t length);

// Unicode White_Space as a character class body, for patterns where "\s" means any white space.
inline constexpr char kUnicodeWhiteSpaceClass[] =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

}  // namespace mirel::agent::tools
