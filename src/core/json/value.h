#pragma once
// The one JSON value type of the code base.
//
// nlohmann::basic_json with its object members in one sorted array (SortedMembers): every object
// visits its keys in ascending byte order (std::char_traits<char> compares as unsigned bytes),
// whatever order they were built or read in. Adding or removing a member invalidates references
// to the other members of that object: take a reference after the last insertion, not before. Numbers keep three kinds apart: number_unsigned (u64),
// number_integer (i64) and number_float (f64). Our reader gives every non-negative integer
// the unsigned kind; the record layer treats a non-negative number_integer built in code
// the same way.

#include <string>

#include <nlohmann/json.hpp>

#include "core/json/sorted_members.h"

namespace mirel::json {

using Value = nlohmann::basic_json<storage::SortedMembers>;

// How Value::dump() and `stream << value` write: through our writer (no recursion, numbers in the
// shortest form that reads back: 1e-7, 1.5e300), with nlohmann's options. Strings: ensure_ascii
// escapes every non-ASCII code point as \uxxxx; invalid UTF-8 throws type_error 316 with
// nlohmann's texts (strict), is dropped (ignore) or becomes one U+FFFD per maximal invalid
// subsequence (replace).
struct DumpStyle {
  bool pretty = false;
  unsigned indent_step = 0;
  char indent_char = ' ';
  bool ensure_ascii = false;
  Value::error_handler_t errors = Value::error_handler_t::strict;
};
// Appends the text; false (with the error text, nothing thrown) on invalid UTF-8 under strict.
bool dump_text(const Value& value, const DumpStyle& style, std::string& out, std::string& error);

// The kind of a JSON value as readers and error texts see it.
enum class Kind : unsigned char {
  null,
  boolean,
  unsigned_integer,  // 0 ..= 18446744073709551615
  negative_integer,  // -9223372036854775808 ..= -1
  floating,
  string,
  array,
  object,
};

inline Kind kind_of(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary: return Kind::null;  // no JSON form; never produced by our reader
    case Value::value_t::boolean: return Kind::boolean;
    case Value::value_t::number_unsigned: return Kind::unsigned_integer;
    case Value::value_t::number_integer:
      return value.get_ref<const Value::number_integer_t&>() < 0 ? Kind::negative_integer
                                                                   : Kind::unsigned_integer;
    case Value::value_t::number_float: return Kind::floating;
    case Value::value_t::string: return Kind::string;
    case Value::value_t::array: return Kind::array;
    case Value::value_t::object: return Kind::object;
  }
  return Kind::null;
}

}  // namespace mirel::json

NLOHMANN_JSON_NAMESPACE_BEGIN
namespace detail {

// nlohmann's serializer recurses once per nesting level and writes doubles as "1e-07": for our
// Value, dump() and operator<< use our writer instead.
template <>
class serializer<::mirel::json::Value> {
 public:
  serializer(output_adapter_t<char> out, const char indent_char,
             error_handler_t errors = error_handler_t::strict)
      : out_(std::move(out)), indent_char_(indent_char), errors_(errors) {}
  serializer(const serializer&) = delete;
  serializer& operator=(const serializer&) = delete;

  void dump(const ::mirel::json::Value& value, const bool pretty_print, const bool ensure_ascii,
            const unsigned int indent_step, const unsigned int /*current_indent*/ = 0) {
    std::string text;
    std::string error;
    const ::mirel::json::DumpStyle style{pretty_print, indent_step, indent_char_, ensure_ascii, errors_};
    if (!::mirel::json::dump_text(value, style, text, error)) throw type_error::create(316, error, nullptr);
    out_->write_characters(text.data(), text.size());
  }

 private:
  output_adapter_t<char> out_;
  char indent_char_;
  error_handler_t errors_;
};

}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END
