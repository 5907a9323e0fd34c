#pragma once
// Small text utilities of the agent tools. Characters are Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirel::agent::tools {

// The first `max` characters followed by "..." when the text is longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max);

struct TruncatedText {
  std::string text;
  bool truncated = false;
};
// The first `max` characters; truncated when characters were left out.
TruncatedText truncate_to_chars(std::string_view text, std::size_t max);

std::string trimmed_copy(std::string text);

// The full Unicode lower-case mapping of every character (so one character may become several);
// ASCII text takes a fast path with the same result.
std::string unicode_lowercase(std::string_view text);
bool exceeds_1000_chars(std::string_view text);

// "c", "cpp", "javascript", "typescript", "rust" or "text" by the file extension.
std::string_view source_language_tag(std::string_view path);
inline std::string_view classify_language_by_extension(std::string_view path) { return source_language_tag(path); }

// Runs of Unicode white space become one blank; no blank at either end.
std::string collapse_whitespace(std::string_view text);
// White space runs become one blank, the ends are dropped, then at most `max` characters and
// "..." when some were left out.
std::string collapse_whitespace_truncated(std::string_view text, std::size_t max);

// "none", "lf", "crlf", "cr" or "mixed" over the whole text (CR LF counts as one pair).
std::string_view line_ending_label(std::string_view text);
inline std::string_view detect_line_ending(std::string_view text) { return line_ending_label(text); }

}  // namespace mirel::agent::tools
