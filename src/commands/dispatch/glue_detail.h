#pragma once
// Internals of glue.h that templates need to see.

#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/value.h"

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "core/json/record.h"

namespace mirel::commands::detail {

// "invalid args `{key}` for command `{command}`: {inner}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);
std::string state_not_managed(std::string_view command);

// Finds the argument's JSON value. Fails with the whole (wrapped) answer text; gives nullptr for
// an absent optional argument. A payload that is not an object has no members.
Result<const mirel::json::Value*> command_arg_value(const Invocation& call, std::string_view key,
                                                bool optional);

// A free-form JSON object, kept whole; anything else fails as a map would.
Result<mirel::json::Value> decode_object(const mirel::json::Value& value);

// Every payload-read kind goes through the record layer, so its messages are the layer's.
template <class T>
Result<T> decode_value(const mirel::json::Value& value) {
  if constexpr (std::is_same_v<T, mirel::json::Value>) return decode_object(value);
  else return json::decode<T>(value);
}

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
template <class T>
inline constexpr bool is_result_v = is_result<T>::value;

// Plain values, JSON values, records and lists alike; records keep their declared key order.
template <class T>
CommandAnswer write_answer(const T& value) {
  return CommandAnswer::success(json::encode_compact(value));
}

}  // namespace mirel::commands::detail
