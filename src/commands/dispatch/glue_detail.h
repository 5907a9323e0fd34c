#pragma once
// Internals of glue.h that templates need to see.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "core/json/record.h"

namespace mirel::commands::detail {

// "invalid args `{key}` for command `{command}`: {inner}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);
std::string state_not_managed(std::string_view command);

// Finds the argument's JSON value. Fails with the whole (wrapped) answer text; gives nullptr for
// an absent optional argument. A payload that is not an object has no members.
Result<const nlohmann::json*> command_arg_value(const Invocation& call, std::string_view key,
                                                bool optional);

// Readers of the plain argument kinds; they fail with the JSON reader's message (unwrapped).
Result<std::string> decode_string(const nlohmann::json& value);
Result<bool> decode_bool(const nlohmann::json& value);
Result<std::uint64_t> decode_u64(const nlohmann::json& value);
Result<std::vector<std::string>> decode_string_list(const nlohmann::json& value);
Result<nlohmann::json> decode_object(const nlohmann::json& value);

template <class T>
Result<T> decode_value(const nlohmann::json& value) {
  if constexpr (std::is_same_v<T, std::string>) return decode_string(value);
  else if constexpr (std::is_same_v<T, bool>) return decode_bool(value);
  else if constexpr (std::is_same_v<T, std::uint64_t>) return decode_u64(value);
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return decode_string_list(value);
  else if constexpr (std::is_same_v<T, nlohmann::json>) return decode_object(value);
  else return json::decode<T>(value);  // records, enumerations and lists of them
}

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
template <class T>
inline constexpr bool is_result_v = is_result<T>::value;

// Compact JSON text of a JSON value (invalid UTF-8 replaced, never throws).
std::string write_json(const nlohmann::json& value);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
nlohmann::json to_json_value(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::json>) return value;
  else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> ||
                     std::is_same_v<T, std::string>) return nlohmann::json(value);
  else if constexpr (is_optional<T>::value) return value ? to_json_value(*value) : nlohmann::json();
  else if constexpr (is_vector<T>::value) {
    auto array = nlohmann::json::array();
    for (const auto& element : value) array.push_back(to_json_value(element));
    return array;
  } else static_assert(sizeof(T) == 0, "records are written by the record layer");
}

template <class T>
inline constexpr bool is_plain_answer_v =
    std::is_same_v<T, nlohmann::json> || std::is_same_v<T, bool> || std::is_arithmetic_v<T> ||
    std::is_same_v<T, std::string>;
template <class T>
inline constexpr bool is_plain_answer_v<std::optional<T>> = is_plain_answer_v<T>;
template <class T>
inline constexpr bool is_plain_answer_v<std::vector<T>> = is_plain_answer_v<T>;

template <class T>
CommandAnswer write_answer(const T& value) {
  if constexpr (is_plain_answer_v<T>) return CommandAnswer::success(write_json(to_json_value(value)));
  // Records keep their declared key order, which a JSON value would sort.
  else return CommandAnswer::success(json::encode_compact(value));
}

}  // namespace mirel::commands::detail
