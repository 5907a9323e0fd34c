#include "agent/sessions/session_json.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;

TEST(SessionJson, InsertOptionalString) {
  json::Value object = J(R"({"a":5,"b":[1]})");
  insert_optional_string(object, "b", std::nullopt);
  insert_optional_string(object, "c", std::nullopt);
  insert_optional_string(object, "a", "x");
  EXPECT_EQ(json::write_compact(object), R"({"a":"x","b":[1]})");
}

TEST(SessionJson, RuntimeHistoryPrefix) {
  struct Case {
    std::string_view earlier, later;
    bool prefix;
  };
  const Case cases[] = {
      {R"({"runtimeHistory":[{"a":1}]})", R"({"runtimeHistory":[{"a":1}]})", true},
      {R"({"runtimeHistory":[{"a":1}]})", R"({"runtimeHistory":[{"a":1},{"b":2}]})", true},
      {R"({"runtimeHistory":[{"a":1},{"b":2}]})", R"({"runtimeHistory":[{"a":1}]})", false},
      {R"({"runtimeHistory":[{"a":1}]})", R"({"runtimeHistory":[{"a":1.0}]})", true},
      {R"({"runtimeHistory":[{"a":1}]})", R"({"runtimeHistory":[{"a":2}]})", false},
      {R"({})", R"({"runtimeHistory":[1]})", true},
      {R"({"runtimeHistory":[1]})", R"({"runtimeHistory":{}})", false},
      {R"("text")", R"([])", true},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime_history_is_prefix(J(c.earlier), J(c.later)), c.prefix) << c.earlier << " " << c.later;
  EXPECT_TRUE(json_values_equal(J(R"({"a":[1,-2,0.5]})"), J(R"({"a":[1.0,-2,0.5]})")));
  EXPECT_FALSE(json_values_equal(J(R"({"a":1})"), J(R"({"a":1,"b":1})")));
  EXPECT_EQ(json_error_text(Error("expected value at line 1 column 1")), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace mirel::agent
