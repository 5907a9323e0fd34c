#include "agent/tools/tool_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <filesystem>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::tools {

std::string unicode_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lowercase(text);
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string lowered;
  wide.toUTF8String(lowered);
  return lowered;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max) {
  auto cut = truncate_to_chars(text, max);
  if (cut.truncated) cut.text += "...";
  return std::move(cut.text);
}

TruncatedText truncate_to_chars(std::string_view text, std::size_t max) {
  std::string_view kept = take_scalars(text, max);
  return {std::string(kept), kept.size() < text.size()};
}

std::string trimmed_copy(std::string text) { return std::string(trim_unicode_whitespace(text)); }

bool exceeds_1000_chars(std::string_view text) { return count_scalars(text) > 1000; }

std::string_view source_language_tag(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.size() < 2 || !is_valid_utf8(extension)) return "text";
  std::string lower = ascii_lowercase(std::string_view(extension).substr(1));
  if (lower == "c") return "c";
  for (std::string_view cpp : {"cc", "hh", "cpp", "cxx", "hpp", "hxx"}) {
    if (lower == cpp) return "cpp";
  }
  if (lower == "js" || lower == "jsx") return "javascript";
  if (lower == "ts" || lower == "tsx") return "typescript";
  if (lower == "rs") return "rust";
  return "text";
}

std::string collapse_whitespace(std::string_view text) {
  std::string collapsed;
  bool pending_blank = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < length;) {
    std::int64_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      pending_blank = !collapsed.empty();
      continue;
    }
    if (pending_blank) collapsed.push_back(' ');
    pending_blank = false;
    if (c < 0) append_utf8(collapsed, 0xFFFD);
    else collapsed.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return collapsed;
}

std::string collapse_whitespace_truncated(std::string_view text, std::size_t max) {
  return truncate_with_ellipsis(collapse_whitespace(text), max);
}

std::string_view line_ending_label(std::string_view text) {
  std::size_t pairs = 0, lone_lf = 0, lone_cr = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++pairs;
        ++i;
      } else {
        ++lone_cr;
      }
    } else if (text[i] == '\n') {
      ++lone_lf;
    }
  }
  int kinds = (pairs > 0) + (lone_lf > 0) + (lone_cr > 0);
  if (kinds == 0) return "none";
  if (kinds > 1) return "mixed";
  if (pairs) return "crlf";
  return lone_lf ? "lf" : "cr";
}

}  // namespace mirel::agent::tools
