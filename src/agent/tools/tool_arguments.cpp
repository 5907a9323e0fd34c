#include "agent/tools/tool_arguments.h"

#include "base/utf.h"

namespace mirel::agent::tools {

std::string argument_must_be(std::string_view key, std::string_view what) {
  return "Workspace tool argument `" + std::string(key) + "` must be " + std::string(what);
}

Status require_argument_object(const json::Value& arguments) {
  if (!arguments.is_object()) return fail(kArgumentsNotObject);
  return {};
}

const json::Value* argument_value(const json::Value& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(std::string(key));
  if (found == arguments.end() || found->is_null()) return nullptr;
  return &*found;
}

namespace {

bool is_non_negative_integer(const json::Value& value) {
  return json::kind_of(value) == json::Kind::unsigned_integer;
}

std::uint64_t integer_of(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  return static_cast<std::uint64_t>(value.get<std::int64_t>());
}

}  // namespace

json::Value string_list_json(const std::vector<std::string>& texts) {
  json::Value array = json::Value::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

Result<std::string> required_path_argument(const json::Value& arguments, std::string_view tool, std::string_view key) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* value = argument_value(arguments, key);
  if (!value) return fail(std::string(tool) + " requires a path");
  if (!value->is_string()) return fail(argument_must_be(key, "a string"));
  return value->get<std::string>();
}

Result<std::string> optional_path_argument(const json::Value& arguments, std::string_view key) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* value = argument_value(arguments, key);
  if (!value) return std::string(".");
  if (!value->is_string()) return fail(argument_must_be(key, "a string"));
  return value->get<std::string>();
}

Result<std::uint64_t> positive_integer_argument(const json::Value& arguments, std::string_view key,
                                                std::uint64_t fallback, std::uint64_t cap, std::uint64_t floor) {
  auto value = optional_unsigned_argument(arguments, key);
  MIREL_TRY(value);
  if (!*value) return fallback;
  std::uint64_t number = **value;
  if (number < floor) number = floor;
  if (number > cap) number = cap;
  return number;
}

Result<std::optional<std::uint64_t>> optional_unsigned_argument(const json::Value& arguments, std::string_view key) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* value = argument_value(arguments, key);
  if (!value) return std::optional<std::uint64_t>();
  if (!is_non_negative_integer(*value)) return fail(argument_must_be(key, "a positive integer"));
  return std::optional<std::uint64_t>(integer_of(*value));
}

Result<bool> bool_argument(const json::Value& arguments, std::string_view key) {
  auto value = optional_bool_argument(arguments, key);
  MIREL_TRY(value);
  return value->value_or(false);
}

Result<std::optional<bool>> optional_bool_argument(const json::Value& arguments, std::string_view key) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* value = argument_value(arguments, key);
  if (!value) return std::optional<bool>();
  if (!value->is_boolean()) return fail(argument_must_be(key, "a boolean"));
  return std::optional<bool>(value->get<bool>());
}

Result<std::optional<std::string>> optional_string_argument(const json::Value& arguments, std::string_view key) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* value = argument_value(arguments, key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(argument_must_be(key, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::vector<std::string>> read_string_list_argument(const json::Value& arguments, std::string_view key) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* value = argument_value(arguments, key);
  std::vector<std::string> list;
  if (!value) return list;
  if (value->is_string()) {
    list.push_back(value->get<std::string>());
    return list;
  }
  if (!value->is_array()) return fail(argument_must_be(key, "a string or string array"));
  for (const auto& element : *value) {
    if (!element.is_string()) return fail(argument_must_be(key, "a string or string array"));
    list.push_back(element.get<std::string>());
  }
  return list;
}

std::optional<std::string> non_blank_string_argument(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument_value(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<std::string> required_string_tool_argument(const json::Value& arguments, std::string_view key) {
  auto text = non_blank_string_argument(arguments, key);
  if (!text) return fail("Plugin Agent tool input `" + std::string(key) + "` must be a non-empty string");
  return *std::move(text);
}

Result<std::optional<std::map<std::string, std::string>>> command_env_argument(const json::Value& arguments) {
  using Env = std::map<std::string, std::string>;
  const json::Value* value = argument_value(arguments, "env");
  if (!value) return std::optional<Env>();
  if (!value->is_object()) return fail(argument_must_be("env", "an object"));
  Env env;
  for (const auto& [name, member] : value->items()) {
    if (!member.is_string()) return fail("Workspace tool argument `env` values must be strings");
    env.emplace(name, member.get<std::string>());
  }
  return std::optional<Env>(std::move(env));
}

}  // namespace mirel::agent::tools
