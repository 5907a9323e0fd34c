#include "agent/tools/symbol_scan.h"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <vector>

#include "base/utf.h"

namespace mirel::agent::tools {
namespace {

constexpr std::size_t kPreviewChars = 240;

// "\s" of the patterns below is Unicode white space.
std::string with_unicode_spaces(std::string_view pattern) {
  const std::string space_class = std::string("[") + kUnicodeWhiteSpaceClass + "]";
  const std::string inner_class = kUnicodeWhiteSpaceClass;
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        out += in_class ? inner_class : space_class;
      } else {
        out += pattern.substr(i, 2);
      }
      ++i;
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

struct SymbolPattern {
  const char* source;
  int name_group;
  const char* fixed_kind;  // none: group 1 without leading "#"
};

constexpr std::array<SymbolPattern, 4> kPatterns = {{
    {R"(^\s*(?:pub\s+)?(?:async\s+)?(fn|struct|enum|trait|mod|const|static)\s+([A-Za-z_][A-Za-z0-9_]*))", 2, nullptr},
    {R"(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?(function|class|interface|type|const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*))",
     2, nullptr},
    {R"(^\s*(#define|struct|class|enum|typedef)\s+([A-Za-z_][A-Za-z0-9_]*))", 2, nullptr},
    {R"(^\s*[A-Za-z_][A-Za-z0-9_:\s\*&<>]*\s+([A-Za-z_][A-Za-z0-9_]*)\s*\([^;]*\)\s*(?:\{|$))", 1, "function"},
}};

bool is_identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The scalar values of valid UTF-8 text.
std::vector<char32_t> scalars_of(std::string_view text) {
  std::u16string wide = utf8_to_utf16(text);
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

}  // namespace

json::Value scan_symbols_by_regex(std::string_view display_path, std::string_view source) {
  std::vector<std::unique_ptr<RE2>> patterns;
  RE2::Options options;
  options.set_log_errors(false);
  for (const auto& pattern : kPatterns) patterns.push_back(std::make_unique<RE2>(with_unicode_spaces(pattern.source), options));

  json::Value symbols = json::Value::array();
  std::size_t number = 0;
  while (!source.empty()) {
    std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (std::size_t p = 0; p < kPatterns.size(); ++p) {
      re2::StringPiece groups[3];
      if (!patterns[p]->Match(line, 0, line.size(), RE2::ANCHOR_START, groups, 3)) continue;
      std::string_view name(groups[kPatterns[p].name_group].data(), groups[kPatterns[p].name_group].size());
      std::string kind;
      if (kPatterns[p].fixed_kind) {
        kind = kPatterns[p].fixed_kind;
      } else {
        std::string_view keyword(groups[1].data(), groups[1].size());
        while (keyword.starts_with('#')) keyword.remove_prefix(1);
        kind = keyword;
      }
      std::size_t name_offset = static_cast<std::size_t>(name.data() - line.data());
      symbols.push_back(json::Value{{"column", count_scalars(line.substr(0, name_offset)) + 1},
                                    {"kind", kind},
                                    {"line", number},
                                    {"name", std::string(name)},
                                    {"path", std::string(display_path)},
                                    {"preview", std::string(take_scalars(trim_unicode_whitespace(line), kPreviewChars))}});
      break;
    }
  }
  return symbols;
}

std::optional<std::string> identifier_at_position(std::string_view source, std::size_t line, std::size_t column) {
  std::size_t index = line <= 1 ? 0 : line - 1;
  for (std::size_t i = 0; i < index; ++i) {
    std::size_t end = source.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    source.remove_prefix(end + 1);
  }
  if (index > 0 && source.empty()) return std::nullopt;
  std::string_view text = source.substr(0, source.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::vector<char32_t> chars = scalars_of(text);
  if (chars.empty()) return std::nullopt;
  std::size_t i = std::min(column == 0 ? 0 : column - 1, chars.size() - 1);
  if (!is_identifier_char(chars[i]) && i > 0) --i;
  if (!is_identifier_char(chars[i])) return std::nullopt;
  std::size_t first = i, last = i;
  while (first > 0 && is_identifier_char(chars[first - 1])) --first;
  while (last + 1 < chars.size() && is_identifier_char(chars[last + 1])) ++last;
  std::string out;
  for (std::size_t k = first; k <= last; ++k) out += static_cast<char>(chars[k]);
  return out;
}

bool is_whole_word_match(std::string_view text, std::size_t start, std::size_t length) {
  // Identifier characters are ASCII, so the neighbouring bytes decide: a byte of a multi-byte
  // character is never one.
  auto identifier_byte = [](char c) { return is_identifier_char(static_cast<unsigned char>(c)); };
  if (start > 0 && identifier_byte(text[start - 1])) return false;
  std::size_t end = start + length;
  if (end < text.size() && identifier_byte(text[end])) return false;
  return true;
}

}  // namespace mirel::agent::tools
