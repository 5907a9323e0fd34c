#include "base/utf.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace mirel {
namespace {

const uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Decodes the scalar at `i` and advances past it; a negative value marks an
// invalid sequence, after which `i` stands behind its maximal invalid subsequence.
UChar32 next_scalar(std::string_view text, int64_t& i) {
  UChar32 c = 0;
  const int64_t length = static_cast<int64_t>(text.size());
  U8_NEXT(bytes_of(text), i, length, c);
  return c;
}

// Calls visit(start, end, scalar) for every scalar or maximal invalid subsequence
// (scalar < 0) in order; stops early when visit returns false.
template <typename Visit>
void for_each_sequence(std::string_view text, Visit visit) {
  int64_t i = 0;
  const int64_t length = static_cast<int64_t>(text.size());
  while (i < length) {
    const int64_t start = i;
    UChar32 c = next_scalar(text, i);
    if (!visit(static_cast<size_t>(start), static_cast<size_t>(i), c)) return;
  }
}

// The length of the leading run of ASCII bytes, eight at a time.
size_t ascii_run(std::string_view text, size_t from) {
  size_t i = from;
  while (i + 8 <= text.size()) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  while (i < text.size() && static_cast<uint8_t>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string Utf8Error::describe() const {
  if (error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> validate_utf8(std::string_view bytes) {
  const int64_t length = static_cast<int64_t>(bytes.size());
  int64_t i = 0;
  while (true) {
    // ASCII runs need no decoding.
    i = static_cast<int64_t>(ascii_run(bytes, static_cast<size_t>(i)));
    if (i >= length) return std::nullopt;
    const int64_t start = i;
    if (next_scalar(bytes, i) >= 0) continue;
    const uint8_t lead = static_cast<uint8_t>(bytes[static_cast<size_t>(start)]);
    // A valid lead byte whose sequence reaches the end unbroken is merely cut short.
    if (i == length && lead >= 0xC2 && lead <= 0xF4) return Utf8Error{static_cast<size_t>(start), std::nullopt};
    return Utf8Error{static_cast<size_t>(start), static_cast<size_t>(i - start)};
  }
}

bool is_valid_utf8(std::string_view bytes) { return !validate_utf8(bytes).has_value(); }

size_t valid_utf8_sequence_length(std::string_view text, size_t at) {
  int64_t next = static_cast<int64_t>(at);
  return next_scalar(text, next) >= 0 ? static_cast<size_t>(next) - at : 0;
}

std::string utf8_lossy(std::string_view bytes) {
  size_t i = ascii_run(bytes, 0);
  if (i == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    int64_t next = static_cast<int64_t>(i);
    if (next_scalar(bytes, next) >= 0) out.append(bytes.substr(i, static_cast<size_t>(next) - i));
    else out.append("\xEF\xBF\xBD");
    i = static_cast<size_t>(next);
    const size_t run = ascii_run(bytes, i);
    out.append(bytes.substr(i, run - i));
    i = run;
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_sequence(text, [&](size_t, size_t, UChar32 c) {
    if (c < 0) c = 0xFFFD;
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
    return true;
  });
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char16_t unit = text[i++];
    char32_t c = unit;
    if (U16_IS_LEAD(unit) && i < text.size() && U16_IS_TRAIL(text[i])) {
      c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[i]));
      ++i;
    } else if (U16_IS_SURROGATE(unit)) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

size_t count_scalars(std::string_view text) {
  size_t count = 0;
  for_each_sequence(text, [&](size_t, size_t, UChar32) { return ++count, true; });
  return count;
}

size_t count_utf16_units(std::string_view text) {
  size_t count = 0;
  for_each_sequence(text, [&](size_t, size_t, UChar32 c) { return count += c > 0xFFFF ? 2 : 1, true; });
  return count;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || U_IS_SURROGATE(code_point)) code_point = 0xFFFD;
  uint8_t buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, code_point);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

bool is_char_boundary(std::string_view text, size_t index) {
  if (index == 0 || index == text.size()) return true;
  if (index > text.size()) return false;
  return !U8_IS_TRAIL(static_cast<uint8_t>(text[index]));
}

size_t floor_char_boundary(std::string_view text, size_t index) {
  if (index >= text.size()) return text.size();
  while (!is_char_boundary(text, index)) --index;
  return index;
}

size_t ceil_char_boundary(std::string_view text, size_t index) {
  if (index >= text.size()) return text.size();
  while (!is_char_boundary(text, index)) ++index;
  return index;
}

std::string_view take_scalars(std::string_view text, size_t count) {
  size_t end = 0;
  size_t taken = 0;
  for_each_sequence(text, [&](size_t, size_t sequence_end, UChar32) {
    if (taken == count) return false;
    ++taken;
    end = sequence_end;
    return true;
  });
  return text.substr(0, end);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // ASCII ends: only the ASCII white space characters can be trimmed there.
  const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  if (text.empty() || (static_cast<uint8_t>(text.front()) < 0x80 && static_cast<uint8_t>(text.back()) < 0x80)) {
    return text;
  }
  int64_t begin = 0;
  const int64_t length = static_cast<int64_t>(text.size());
  while (begin < length) {
    int64_t next = begin;
    UChar32 c = next_scalar(text, next);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int64_t end = length;
  while (end > begin) {
    int64_t start = end - 1;
    while (start > begin && U8_IS_TRAIL(static_cast<uint8_t>(text[start]))) --start;
    int64_t probe = start;
    UChar32 c = next_scalar(text, probe);
    if (c < 0 || probe != end || !u_isUWhiteSpace(c)) break;
    end = start;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace mirel

namespace mirel {

std::string unicode_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace mirel
