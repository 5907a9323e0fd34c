#pragma once
// Reading tool arguments. The arguments are one JSON object; each argument is looked up by its
// exact key and a JSON null counts as absent. Wrong types get one family of fixed texts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr char kArgumentsNotObject[] = "Workspace tool arguments must be a JSON object";

std::string argument_must_be(std::string_view key, std::string_view what);  // "…argument `{key}` must be {what}"

// Fails with kArgumentsNotObject unless the value is an object.
Status require_argument_object(const json::Value& arguments);

// The member, or nullptr when absent or null.
const json::Value* argument_value(const json::Value& arguments, std::string_view key);

// "<tool> requires a path" when absent; the string as given otherwise.
Result<std::string> required_path_argument(const json::Value& arguments, std::string_view tool, std::string_view key = "path");
// "." when absent.
Result<std::string> optional_path_argument(const json::Value& arguments, std::string_view key = "path");
// A non-negative JSON integer: absent gives `fallback`; 0 rises to `floor`, values above `cap` fall to it.
Result<std::uint64_t> positive_integer_argument(const json::Value& arguments, std::string_view key,
                                                std::uint64_t fallback, std::uint64_t cap, std::uint64_t floor = 1);
// Absent: none; a non-negative JSON integer: its value.
Result<std::optional<std::uint64_t>> optional_unsigned_argument(const json::Value& arguments, std::string_view key);
// Absent: false.
Result<bool> bool_argument(const json::Value& arguments, std::string_view key);
// Absent: none.
Result<std::optional<bool>> optional_bool_argument(const json::Value& arguments, std::string_view key);
Result<std::optional<std::string>> optional_string_argument(const json::Value& arguments, std::string_view key);
// A string (a list of one) or an array of strings; absent: empty.
Result<std::vector<std::string>> read_string_list_argument(const json::Value& arguments, std::string_view key);
// The texts as a JSON array of strings, in order.
json::Value string_list_json(const std::vector<std::string>& texts);
// The trimmed text of a string member that is not blank; none otherwise. Never fails.
std::optional<std::string> non_blank_string_argument(const json::Value& arguments, std::string_view key);
// The trimmed text, or "Plugin Agent tool input `{key}` must be a non-empty string".
Result<std::string> required_string_tool_argument(const json::Value& arguments, std::string_view key);
// `env` of the command tool: none, or every member's string value by name.
Result<std::optional<std::map<std::string, std::string>>> command_env_argument(const json::Value& arguments);

}  // namespace mirel::agent::tools
