#include "core/json/record_errors.h"

#include "core/json/text_internal.h"

namespace mirel::json {
namespace {

void append_backquoted(std::string_view name, std::string& out) {
  out.push_back('`');
  out.append(name);
  out.push_back('`');
}

// A string as the description shows it: in double quotes, with backslash escapes for quotes,
// backslashes and control characters.
void append_debug_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u{");
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out.push_back('}');
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // C1 control characters (U+0080..U+009F).
          auto code = static_cast<unsigned char>(text[i + 1]);
          out.append("\\u{");
          out.push_back(kHex[code >> 4]);
          out.push_back(kHex[code & 0xF]);
          out.push_back('}');
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string describe(const Unexpected& u) {
  std::string text;
  switch (u.what) {
    case Unexpected::What::null: return "null";
    case Unexpected::What::boolean: return u.boolean ? "boolean `true`" : "boolean `false`";
    case Unexpected::What::unsigned_integer: return "integer `" + std::to_string(u.unsigned_value) + "`";
    case Unexpected::What::negative_integer: return "integer `" + std::to_string(u.signed_value) + "`";
    case Unexpected::What::floating:
      text = "floating point `";
      text_internal::append_double_positional(u.float_value, text);
      text.push_back('`');
      return text;
    case Unexpected::What::string:
      text = "string ";
      append_debug_string(u.string, text);
      return text;
    case Unexpected::What::sequence: return "sequence";
    case Unexpected::What::map: return "map";
    case Unexpected::What::unit_variant: return "unit variant";
  }
  return text;
}

std::string one_of(std::span<const std::string_view> names) {
  std::string text;
  if (names.size() == 1) {
    append_backquoted(names[0], text);
  } else if (names.size() == 2) {
    append_backquoted(names[0], text);
    text.append(" or ");
    append_backquoted(names[1], text);
  } else {
    text = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) text.append(", ");
      append_backquoted(names[i], text);
    }
  }
  return text;
}

std::string missing_field(std::string_view key) {
  std::string text = "missing field ";
  append_backquoted(key, text);
  return text;
}

std::string duplicate_field(std::string_view key) {
  std::string text = "duplicate field ";
  append_backquoted(key, text);
  return text;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> expected_keys) {
  std::string text = "unknown field ";
  append_backquoted(key, text);
  if (expected_keys.empty()) return text + ", there are no fields";
  return text + ", expected " + one_of(expected_keys);
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> variants) {
  std::string text = "unknown variant ";
  append_backquoted(variant, text);
  if (variants.empty()) return text + ", there are no variants";
  return text + ", expected " + one_of(variants);
}

std::string invalid_type(const Unexpected& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Unexpected& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string struct_with_elements(std::string_view expecting, std::size_t count) {
  return std::string(expecting) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t count) {
  return count == 1 ? std::string("1 element in sequence") : std::to_string(count) + " elements in sequence";
}

std::string untagged_no_match(std::string_view union_name) {
  return "data did not match any variant of untagged enum " + std::string(union_name);
}

}  // namespace mirel::json
