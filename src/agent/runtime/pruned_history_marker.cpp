#include "agent/runtime/pruned_history_marker.h"

#include <string>

#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kPrefix = "[mirel_ai pruned v1: ";
constexpr std::string_view kMiddleCutEnding =
    " middle chars of this older tool result were removed to save context; run the tool again if the omitted "
    "part is needed.]";
constexpr std::string_view kOffloadEnding =
    "). This is not file content and the workspace may have changed since; read the file again if exact "
    "content is needed.]";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Consumes one or more ASCII digits.
bool take_digits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  if (n == 0) return false;
  text.remove_prefix(n);
  return true;
}

bool take(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace

bool is_pruned_history_marker(std::string_view line) {
  std::string_view text = trim_unicode_whitespace(line);
  if (!take(text, kPrefix)) return false;
  if (text.ends_with(kMiddleCutEnding)) {
    text.remove_suffix(kMiddleCutEnding.size());
    return take_digits(text) && text.empty();
  }
  if (!text.ends_with(kOffloadEnding)) return false;
  text.remove_suffix(kOffloadEnding.size());
  std::size_t label_end = text.find(" removed from older history (");
  if (label_end == std::string_view::npos || label_end == 0) return false;
  text.remove_prefix(label_end + std::string_view(" removed from older history (").size());
  if (!take_digits(text) || !take(text, " chars, ") || !take_digits(text) || !take(text, " lines, sha256 "))
    return false;
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

Status contains_pruned_history_marker(std::string_view label, std::string_view text) {
  bool in_fence = false;
  while (true) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string_view leading_trimmed = line;
    while (!leading_trimmed.empty() && (leading_trimmed.front() == ' ' || leading_trimmed.front() == '\t' ||
                                        leading_trimmed.front() == '\r'))
      leading_trimmed.remove_prefix(1);
    if (leading_trimmed.starts_with("```")) {
      in_fence = !in_fence;
    } else if (!in_fence && is_pruned_history_marker(line)) {
      return fail(std::string(label) +
                  " must be a real file body, not a pruned history placeholder; read the current file and write "
                  "its actual content");
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace mirel::agent
