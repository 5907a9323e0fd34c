#include "agent/tools/tool_arguments.h"

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

json::Value args(std::string_view text) { return json::parse(text).value(); }

template <class T>
std::string shown(const Result<T>& result) {
  if (!result.ok()) return "error: " + result.error().message;
  if constexpr (std::is_same_v<T, std::string>) return *result;
  else return json::write_compact(json::Value(*result));
}

TEST(ToolArguments, ReadersAndTheirFixedTexts) {
  const std::string positive = "error: Workspace tool argument `maxEntries` must be a positive integer";
  struct Case {
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {shown(required_path_argument(args("[]"), "read_file")), "error: Workspace tool arguments must be a JSON object"},
      {shown(required_path_argument(args("{}"), "read_file")), "error: read_file requires a path"},
      {shown(required_path_argument(args(R"({"path":null})"), "read_file")), "error: read_file requires a path"},
      {shown(required_path_argument(args(R"({"path":3})"), "read_file")),
       "error: Workspace tool argument `path` must be a string"},
      {shown(required_path_argument(args(R"({"path":""})"), "read_file")), ""},
      {shown(optional_path_argument(args("{}"))), "."},
      {shown(positive_integer_argument(args("{}"), "maxEntries", 80, 500)), "80"},
      {shown(positive_integer_argument(args(R"({"maxEntries":0})"), "maxEntries", 80, 500)), "1"},
      {shown(positive_integer_argument(args(R"({"maxEntries":9000})"), "maxEntries", 80, 500)), "500"},
      {shown(positive_integer_argument(args(R"({"maxEntries":3.5})"), "maxEntries", 80, 500)), positive},
      {shown(positive_integer_argument(args(R"({"maxEntries":3.0})"), "maxEntries", 80, 500)), positive},
      {shown(positive_integer_argument(args(R"({"maxEntries":-1})"), "maxEntries", 80, 500)), positive},
      {shown(positive_integer_argument(args(R"({"maxEntries":"10"})"), "maxEntries", 80, 500)), positive},
      {shown(bool_argument(args(R"({"recursive":"true"})"), "recursive")),
       "error: Workspace tool argument `recursive` must be a boolean"},
      {shown(bool_argument(args(R"({"recursive":null})"), "recursive")), "false"},
      {shown(read_string_list_argument(args(R"({"g":"a"})"), "g")), R"(["a"])"},
      {shown(read_string_list_argument(args(R"({"g":["a",""]})"), "g")), R"(["a",""])"},
      {shown(read_string_list_argument(args(R"({"g":["a",1]})"), "g")),
       "error: Workspace tool argument `g` must be a string or string array"},
      {shown(required_string_tool_argument(args(R"({"k":"  x "})"), "k")), "x"},
      {shown(required_string_tool_argument(args(R"({"k":"  "})"), "k")),
       "error: Plugin Agent tool input `k` must be a non-empty string"},
      {shown(required_string_tool_argument(args(R"({"k":null})"), "k")),
       "error: Plugin Agent tool input `k` must be a non-empty string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(non_blank_string_argument(args(R"({"k":" \t "})"), "k"), std::nullopt);
  EXPECT_EQ(optional_bool_argument(args(R"({"b":null})"), "b").value(), std::nullopt);
}

TEST(ToolArguments, CommandEnvironment) {
  EXPECT_EQ(command_env_argument(args("{}")).value(), std::nullopt);
  EXPECT_EQ(command_env_argument(args(R"({"env":null})")).value(), std::nullopt);
  auto env = command_env_argument(args(R"({"env":{"A":"1"}})"));
  EXPECT_EQ(env.value()->at("A"), "1");
  EXPECT_EQ(command_env_argument(args(R"({"env":{"A":1}})")).error().message,
            "Workspace tool argument `env` values must be strings");
  EXPECT_EQ(command_env_argument(args(R"({"env":"A=1"})")).error().message,
            "Workspace tool argument `env` must be an object");
}

}  // namespace
}  // namespace mirel::agent::tools
