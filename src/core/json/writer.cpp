#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "core/json/text_internal.h"

namespace mirel::json {
namespace text_internal {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: written as is; 'u': \u00xx; other: the letter after the backslash.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

// The escape of an ASCII byte whose table entry is `escape`.
void append_escape(unsigned char c, char escape, std::string& out) {
  out.push_back('\\');
  if (escape == 'u') {
    out.append("u00");
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  } else {
    out.push_back(escape);
  }
}

}  // namespace

std::size_t utf8_length(const unsigned char* p, std::size_t available) {
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < available && p[k] >= lo && p[k] <= hi;
  };
  unsigned c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

bool append_string(std::string_view text, std::string& out, bool replace_invalid) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < n) {
    i = skip_plain_ascii(p, i, n);
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      char escape = kEscape[c];
      if (escape == 0) {
        ++i;
        continue;
      }
      out.append(text.data() + run, i - run);
      append_escape(c, escape, out);
      run = ++i;
      continue;
    }
    std::size_t length = utf8_length(p + i, n - i);
    if (length != 0) {
      i += length;
      continue;
    }
    if (!replace_invalid) return false;
    out.append(text.data() + run, i - run);
    out.append("\xEF\xBF\xBD");
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
  return true;
}

namespace {

// The length of the longest start of a UTF-8 sequence at p that could still be completed (0 when
// p[0] starts none): how many bytes one replacement stands for, and where decoding was refused.
std::size_t valid_prefix(const unsigned char* p, std::size_t available) {
  const unsigned c = p[0];
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t length;
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  std::size_t k = 1;
  for (; k < length && k < available; ++k) {
    if (p[k] < lo || p[k] > hi) break;
    lo = 0x80, hi = 0xBF;
  }
  return k;
}

std::uint32_t decode_utf8(const unsigned char* p, std::size_t length) {
  if (length == 1) return p[0];
  std::uint32_t cp = p[0] & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return cp;
}

void append_u_escape(std::uint32_t unit, std::string& out) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

std::string hex_byte(unsigned char byte) {
  constexpr char kUpper[] = "0123456789ABCDEF";
  return {kUpper[byte >> 4], kUpper[byte & 0xF]};
}

// A string as Value::dump writes it (see DumpStyle).
bool append_dump_string(std::string_view text, std::string& out, const DumpStyle& style, std::string* error) {
  using Errors = Value::error_handler_t;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.push_back('"');
  for (std::size_t i = 0; i < n;) {
    const std::size_t plain = skip_plain_ascii(p, i, n);
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      append_escape(c, kEscape[c], out);
      ++i;
      continue;
    }
    if (std::size_t length = utf8_length(p + i, n - i); length != 0) {
      if (!style.ensure_ascii) {
        out.append(text.data() + i, length);
      } else if (std::uint32_t cp = decode_utf8(p + i, length); cp < 0x10000) {
        append_u_escape(cp, out);
      } else {
        append_u_escape(0xD800 + ((cp - 0x10000) >> 10), out);
        append_u_escape(0xDC00 + ((cp - 0x10000) & 0x3FF), out);
      }
      i += length;
      continue;
    }
    const std::size_t prefix = valid_prefix(p + i, n - i);
    const bool incomplete = prefix > 0 && i + prefix >= n;
    if (style.errors == Errors::strict) {
      if (error != nullptr) {
        *error = incomplete ? "incomplete UTF-8 string; last byte: 0x" + hex_byte(p[n - 1])
                            : "invalid UTF-8 byte at index " + std::to_string(i + prefix) + ": 0x" +
                                  hex_byte(p[i + prefix]);
      }
      return false;
    }
    if (style.errors == Errors::replace) {
      if (style.ensure_ascii) out.append("\\ufffd");
      else out.append("\xEF\xBF\xBD");
    }
    i += prefix == 0 ? 1 : prefix;
  }
  out.push_back('"');
  return true;
}

// The shortest round-trip digits of a finite, non-zero double and the decimal exponent of the
// first digit; a minus sign is appended to `out` for a negative value.
struct Digits {
  char digits[32];
  int count = 0;
  int exponent = 0;
};
Digits shortest_digits(double value, std::string& out) {
  Digits d;
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  const char* end = result.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, d.exponent);
  return d;
}

// The digits written out in full: "12340000.0", "12.34", "0.001234".
void append_positional(const Digits& d, std::string& out) {
  const int count = d.count;
  const int exponent = d.exponent;
  if (exponent >= 0) {
    if (count <= exponent + 1) {
      out.append(d.digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out.append(".0");
    } else {
      out.append(d.digits, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(d.digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    }
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(d.digits, static_cast<std::size_t>(count));
  }
}

}  // namespace

void append_double(double value, std::string& out, bool plus_exponent) {
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  const Digits d = shortest_digits(value, out);
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_positional(d, out);
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('e');
  if (d.exponent < 0) out.push_back('-');
  else if (plus_exponent) out.push_back('+');
  char exp_buffer[8];
  auto exp_result = std::to_chars(exp_buffer, exp_buffer + sizeof exp_buffer, d.exponent < 0 ? -d.exponent : d.exponent);
  out.append(exp_buffer, exp_result.ptr);
}

void append_double_positional(double value, std::string& out) {
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  append_positional(shortest_digits(value, out), out);
}

void append_unsigned(std::uint64_t value, std::string& out) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_signed(std::int64_t value, std::string& out) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

namespace {

TreeFailure append_scalar(const Value& value, std::string& out, const TreeStyle& style, const char** reason) {
  const bool canonical = style.canonical;
  if (style.dump != nullptr && value.is_string()) {
    if (append_dump_string(value.get_ref<const std::string&>(), out, *style.dump, style.dump_error))
      return TreeFailure::none;
    return TreeFailure::value;
  }
  switch (value.type()) {
    case Value::value_t::boolean: out.append(value.get_ref<const bool&>() ? "true" : "false"); return TreeFailure::none;
    case Value::value_t::number_unsigned:
      append_unsigned(value.get_ref<const Value::number_unsigned_t&>(), out);
      return TreeFailure::none;
    case Value::value_t::number_integer:
      append_signed(value.get_ref<const Value::number_integer_t&>(), out);
      return TreeFailure::none;
    case Value::value_t::number_float: {
      double d = value.get_ref<const Value::number_float_t&>();
      if (std::isfinite(d)) {
        append_double(d, out, canonical);
      } else if (canonical) {
        *reason = "number is not finite";
        return TreeFailure::value;
      } else {
        out.append("null");
      }
      return TreeFailure::none;
    }
    case Value::value_t::string:
      if (append_string(value.get_ref<const std::string&>(), out, !canonical)) return TreeFailure::none;
      *reason = "string is not valid UTF-8";
      return TreeFailure::value;
    case Value::value_t::binary:
      if (canonical) {
        *reason = "binary data has no JSON form";
        return TreeFailure::value;
      }
      out.append("null");
      return TreeFailure::none;
    default: out.append("null"); return TreeFailure::none;
  }
}

}  // namespace

TreeFailure append_tree(const Value& root, std::string& out, const TreeStyle& style, const char** reason) {
  // An explicit stack instead of recursion: a value built in code may nest deeper than any reader
  // allows, and the output stays linear in the input (pretty indentation aside).
  struct Open {
    bool is_object;
    bool first = true;
    const Value* element = nullptr;  // arrays: the next element and the end
    const Value* elements_end = nullptr;
    Value::object_t::const_iterator member{};  // objects: the next member and the end
    Value::object_t::const_iterator members_end{};
  };
  std::vector<Open> open;
  auto newline = [&](std::size_t level) {
    out.push_back('\n');
    out.append((style.indent + level) * style.indent_step, style.indent_char);
  };
  const Value* value = &root;
  while (true) {
    if (value->is_array()) {
      const auto& elements = value->get_ref<const Value::array_t&>();
      if (elements.empty()) {
        out.append("[]");
      } else {
        out.push_back('[');
        open.push_back({.is_object = false, .element = elements.data(), .elements_end = elements.data() + elements.size()});
      }
    } else if (value->is_object()) {
      const auto& members = value->get_ref<const Value::object_t&>();
      if (members.empty()) {
        out.append("{}");
      } else {
        out.push_back('{');
        open.push_back({.is_object = true, .member = members.begin(), .members_end = members.end()});
      }
    } else if (TreeFailure failure = append_scalar(*value, out, style, reason); failure != TreeFailure::none) {
      return failure;
    }
    // The next value to write, closing the containers that are done.
    value = nullptr;
    while (!open.empty()) {
      Open& top = open.back();
      if (top.is_object ? top.member == top.members_end : top.element == top.elements_end) {
        const char bracket = top.is_object ? '}' : ']';
        open.pop_back();
        if (style.pretty) newline(open.size());
        out.push_back(bracket);
        continue;
      }
      if (!top.first) out.push_back(',');
      top.first = false;
      if (style.pretty) newline(open.size());
      if (top.is_object) {
        if (style.dump != nullptr ? !append_dump_string(top.member->first, out, *style.dump, style.dump_error)
                                  : !append_string(top.member->first, out, !style.canonical)) {
          *reason = "string is not valid UTF-8";
          return TreeFailure::key;
        }
        out.append(style.pretty ? ": " : ":");
        value = &top.member->second;
        ++top.member;
      } else {
        value = top.element++;
      }
      break;
    }
    if (value == nullptr) return TreeFailure::none;
  }
}

TreeFailure append_compact_tree(const Value& value, std::string& out, bool canonical, const char** reason) {
  return append_tree(value, out, TreeStyle{.canonical = canonical}, reason);
}

}  // namespace text_internal

namespace {

using text_internal::append_signed;
using text_internal::append_unsigned;

void append_compact_value(const Value& value, std::string& out) {
  const char* reason = nullptr;
  text_internal::append_compact_tree(value, out, false, &reason);
}

void append_pretty_value(const Value& value, std::string& out, std::size_t indent) {
  const char* reason = nullptr;
  text_internal::append_tree(value, out, text_internal::TreeStyle{.pretty = true, .indent = indent}, &reason);
}

}  // namespace

bool dump_text(const Value& value, const DumpStyle& style, std::string& out, std::string& error) {
  const char* reason = nullptr;
  text_internal::TreeStyle tree{.pretty = style.pretty,
                                .indent_step = style.indent_step,
                                .indent_char = style.indent_char,
                                .dump = &style,
                                .dump_error = &error};
  return text_internal::append_tree(value, out, tree, &reason) == text_internal::TreeFailure::none;
}

std::string write_compact(const Value& value) {
  std::string out;
  append_compact_value(value, out);
  return out;
}

void append_compact(const Value& value, std::string& out) { append_compact_value(value, out); }

std::string write_pretty(const Value& value) {
  std::string out;
  append_pretty_value(value, out, 0);
  return out;
}

void append_double(double value, std::string& out, bool plus_exponent) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  text_internal::append_double(value, out, plus_exponent);
}

std::string format_double(double value) {
  std::string out;
  append_double(value, out);
  return out;
}

void append_string_literal(std::string_view text, std::string& out) {
  text_internal::append_string(text, out, true);
}

// ---- Writer ---------------------------------------------------------------------------------

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(has_items_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::pretty) newline_indent();
}

void Writer::null() {
  before_value();
  out_.append("null");
}
void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}
void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  append_unsigned(value, out_);
}
void Writer::unsigned_integer128(unsigned __int128 value) {
  before_value();
  char digits[40];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out_.append(p, digits + sizeof digits);
}
void Writer::signed_integer(std::int64_t value) {
  before_value();
  append_signed(value, out_);
}
void Writer::floating(double value) {
  before_value();
  append_double(value, out_);
}
void Writer::string(std::string_view value) {
  before_value();
  text_internal::append_string(value, out_, true);
}
void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
}
void Writer::key(std::string_view key) {
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::pretty) newline_indent();
  text_internal::append_string(key, out_, true);
  out_.append(style_ == Style::pretty ? ": " : ":");
  after_key_ = true;
}
void Writer::close(char bracket) {
  bool items = has_items_.back();
  has_items_.pop_back();
  if (items && style_ == Style::pretty) newline_indent();
  out_.push_back(bracket);
}
void Writer::end_object() { close('}'); }
void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
}
void Writer::end_array() { close(']'); }
void Writer::value(const Value& value) {
  before_value();
  if (style_ == Style::compact) append_compact_value(value, out_);
  else append_pretty_value(value, out_, has_items_.size());
}

}  // namespace mirel::json
