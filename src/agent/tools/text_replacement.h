#pragma once
// Exact-text matching for the replacing tools. A model usually sends LF text; the matcher also
// tries the LF and the CR LF forms of the old and new text, so an edit of a CRLF file matches and
// keeps the file's CR LF line endings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel::agent::tools {

using ReplacementVariants = std::vector<std::pair<std::string, std::string>>;

// Appends (old, new) unless a pair with the same old text (byte for byte) is there already: the
// first pair for an old text wins.
void push_replacement_variant(ReplacementVariants& variants, std::string old_text, std::string new_text);

struct ReplacementMatch {
  std::string old_text;
  std::string new_text;
  std::uint64_t count = 0;  // non-overlapping occurrences, at least 1
};

// The pair as given, then (when either text holds a line feed) its LF form and its CR LF form;
// the first whose old text occurs in the content.
std::optional<ReplacementMatch> replacement_variants_with_crlf(std::string_view content, std::string_view old_text,
                                                               std::string_view new_text);

// Non-overlapping occurrences from the start; `old_text` must not be empty.
std::uint64_t count_occurrences(std::string_view content, std::string_view old_text);
// Every occurrence, or only the first one.
std::string replace_occurrences(std::string_view content, const ReplacementMatch& match, bool all);

}  // namespace mirel::agent::tools
