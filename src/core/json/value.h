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

#include <nlohmann/json.hpp>

#include "core/json/sorted_members.h"

namespace mirel::json {

using Value = nlohmann::basic_json<storage::SortedMembers>;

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
