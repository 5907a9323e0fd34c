#include "core/diagnostic_log/redaction.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include "core/json/value.h"

#include "core/diagnostic_log/record.h"

namespace mirel {
namespace {

constexpr unsigned kMaxJsonDepth = 7;
constexpr std::string_view kRedacted = "[redacted]";

// Unicode White_Space, for the places where a Perl-style `\s` is meant (RE2's
// `\s` is ASCII only).
#define MIREL_WS "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

// RE2 has no Unicode `\b`. Every pattern below starts with a letter, so a word
// boundary before the match means the code point before it is not a word
// character; the search checks that with this class (Alphabetic approximated
// by letters, letter numbers and marks) instead of inside the pattern.
constexpr const char* kWordCharPattern = "[\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]";

struct RedactionPatterns {
  RE2 authorization{"(?i)(bearer|basic)[ \\t]+[a-z0-9._~+/=-]+", quiet()};
  RE2 provider_key{"(?i)sk-[a-z0-9_-]{16,}", quiet()};
  RE2 secret_assignment{
      "(?i)((?:api[_-]?key|access[_-]?token|refresh[_-]?token|device[_-]?trust[_-]?token|auth|"
      "authorization|password|secret|token|[a-z][a-z0-9_-]*[_-](?:key|token|secret|password))"
      "[\"']?[" MIREL_WS "]*[:=][" MIREL_WS "]*)"
      "(\"(?:\\\\.|[^\"\\\\])*(?:\"|$)|'(?:\\\\.|[^'\\\\])*(?:'|$)|[^" MIREL_WS ",;\"'&{}]+)",
      quiet()};
  RE2 json_string{"\"(?:\\\\.|[^\"\\\\])*\"", quiet()};
  RE2 word_char{kWordCharPattern, quiet()};
  // One scan that tells which of the three passes can match at all (without
  // the boundary check), so that most messages skip the other two scans.
  RE2::Set any_pass{quiet(), RE2::UNANCHORED};

  RedactionPatterns() {
    for (const RE2* pass : {&authorization, &provider_key, &secret_assignment}) {
      any_pass.Add(pass->pattern(), nullptr);
    }
    any_pass.Compile();
  }

  static RE2::Options quiet() {
    RE2::Options options;
    options.set_log_errors(false);
    return options;
  }
};

#undef MIREL_WS

// Compiled once per process and shared read-only by every thread.
const RedactionPatterns& build_redaction_patterns() {
  static const RedactionPatterns* patterns = new RedactionPatterns();
  return *patterns;
}

bool is_word_char_at(const RedactionPatterns& p, std::string_view text, std::size_t pos, std::size_t& length) {
  char32_t c = 0;
  length = diagnostic_text::decode_utf8(text, pos, c);
  return RE2::FullMatch(re2::StringPiece(text.data() + pos, length), p.word_char);
}

bool word_boundary_before(const RedactionPatterns& p, std::string_view text, std::size_t pos) {
  if (pos == 0) return true;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  if (!is_word_char_at(p, text, start, length)) return true;
  return start + length != pos;  // a stray byte before pos is not a word character
}

using Groups = std::array<re2::StringPiece, 3>;

// Replaces every non-overlapping leftmost-first match of `re` (that starts at a
// word boundary when `at_word_start`) by what `replace` appends.
std::string replace_all(const RedactionPatterns& p, const RE2& re, std::string_view text, bool at_word_start,
                        const std::function<void(const Groups&, std::string&)>& replace) {
  const re2::StringPiece subject(text.data(), text.size());
  const int groups = std::min(re.NumberOfCapturingGroups() + 1, 3);
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  Groups match;
  while (pos < text.size() && re.Match(subject, pos, text.size(), RE2::UNANCHORED, match.data(), groups)) {
    const std::size_t start = static_cast<std::size_t>(match[0].data() - text.data());
    const std::size_t end = start + match[0].size();
    if (at_word_start && !word_boundary_before(p, text, start)) {
      // No start inside this run of word characters can be at a boundary.
      pos = start;
      std::size_t length = 0;
      while (pos < text.size() && is_word_char_at(p, text, pos, length)) pos += length;
      continue;
    }
    out.append(text.substr(copied, start - copied));
    replace(match, out);
    copied = end;
    pos = end > start ? end : end + 1;
  }
  if (copied == 0 && out.empty()) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string encode_json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string redact_json_strings(const RedactionPatterns& p, std::string_view text, unsigned depth) {
  return replace_all(p, p.json_string, text, false, [&](const Groups& m, std::string& out) {
    const std::string_view literal(m[0].data(), m[0].size());
    if (literal.find('\\') == std::string_view::npos) {
      out.append(literal);
      return;
    }
    // Invalid escapes, unpaired surrogates and raw control characters fail here.
    const auto decoded = mirel::json::Value::parse(literal, nullptr, false);
    if (!decoded.is_string()) {
      out.append(literal);
      return;
    }
    const auto& inner = decoded.get_ref<const std::string&>();
    std::string redacted = redact_diagnostic_text(inner, depth + 1);
    if (redacted == inner) out.append(literal);
    else out += encode_json_string(redacted);
  });
}

bool keeps_secret_value(std::string_view value) {
  std::string lower(value);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view kept : {"\"\"", "''", "null", "true", "false", "basic", "bearer", "[redacted]"}) {
    if (lower == kept) return true;
  }
  return false;
}

// Whether a text may hold something a pass matches: each pass needs one of
// the words below, in any ASCII letter case. A text with bytes above ASCII
// may always (RE2 folds the Kelvin sign to "k" and the long s to "s").
bool may_hold_secret(std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto word_at = [&](std::size_t at) {
    const auto is = [&](std::string_view word) {
      if (text.size() - at < word.size()) return false;
      for (std::size_t i = 1; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) return false;
      }
      return true;
    };
    switch (lower(text[at])) {
      case 'b': return is("bearer") || is("basic");
      case 's': return is("sk-") || is("secret");
      case 'k': return is("key");
      case 'a': return is("auth");
      case 'p': return is("password");
      case 't': return is("token");
      default: return false;
    }
  };
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  std::size_t at = 0;
  // Sixteen places at a time: the first two letters of every word, compared
  // with the letter bit set (other bytes may pass; those places are checked).
  for (; at + 17 <= text.size(); at += 16) {
    Bytes first;
    Bytes second;
    std::memcpy(&first, text.data() + at, 16);
    std::memcpy(&second, text.data() + at + 1, 16);
    Words high = reinterpret_cast<Words>(first & 0x80);
    if ((high[0] | high[1]) != 0) return true;
    first |= 0x20;
    second |= 0x20;
    Bytes hits = ((first == 'b') & ((second == 'e') | (second == 'a'))) |
                 ((first == 's') & ((second == 'k') | (second == 'e'))) | ((first == 'k') & (second == 'e')) |
                 ((first == 'a') & (second == 'u')) | ((first == 'p') & (second == 'a')) |
                 ((first == 't') & (second == 'o'));
    Words words = reinterpret_cast<Words>(hits);
    for (std::size_t half = 0; half < 2; ++half) {
      // One bit per place that passed.
      for (std::uint64_t bits = words[half] & 0x0101010101010101ULL; bits != 0; bits &= bits - 1) {
        if (word_at(at + half * 8 + static_cast<std::size_t>(__builtin_ctzll(bits)) / 8)) return true;
      }
    }
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80 || word_at(at)) return true;
  }
  return false;
}

std::string redact_owned(std::string current, unsigned depth) {
  if (depth > kMaxJsonDepth) return std::string(kRedacted);
  // The patterns are compiled only once a text needs them.
  if (current.find('\\') != std::string::npos) current = redact_json_strings(build_redaction_patterns(), current, depth);
  if (!may_hold_secret(current)) return current;
  const RedactionPatterns& p = build_redaction_patterns();

  std::vector<int> candidates;
  if (!p.any_pass.Match(current, &candidates)) return current;
  const auto may_match = [&](int pass) {
    return std::find(candidates.begin(), candidates.end(), pass) != candidates.end();
  };
  bool replaced = false;  // every replacement of the first two passes changes the text
  if (may_match(0)) {
    current = replace_all(p, p.authorization, current, true, [&](const Groups& m, std::string& out) {
      out.append(m[1].data(), m[1].size());
      out += " [redacted]";
      replaced = true;
    });
  }
  if (may_match(1)) {
    current = replace_all(p, p.provider_key, current, true, [&](const Groups&, std::string& out) {
      out += kRedacted;
      replaced = true;
    });
  }
  // The scan saw the text before the first two passes: only an unchanged
  // text may skip the last pass on its word.
  if (!may_match(2) && !replaced) return current;
  return replace_all(p, p.secret_assignment, current, true, [](const Groups& m, std::string& out) {
    const std::string_view value(m[2].data(), m[2].size());
    if (keeps_secret_value(value)) {
      out.append(m[0].data(), m[0].size());
      return;
    }
    const std::string quote = (value.starts_with('"') || value.starts_with('\'')) ? std::string(1, value[0]) : "";
    out.append(m[1].data(), m[1].size());
    out += quote;
    out += kRedacted;
    out += quote;
  });
}

}  // namespace

std::string redact_diagnostic_text(std::string_view text, unsigned depth) { return redact_owned(std::string(text), depth); }

std::string redact_diagnostic_message(std::string text) { return redact_owned(std::move(text), 0); }

}  // namespace mirel
