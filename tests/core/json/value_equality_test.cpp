#include "core/json/value_equality.h"

#include <vector>

#include <gtest/gtest.h>

namespace mirel::json {
namespace {

TEST(JsonValuesEqual, ComparesByMeaning) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", R"({"a":1.0})", true},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1,"b":2})", R"({"b":2.0,"a":1})", true},
      {"18446744073709551615", "-1", false},
      {"9007199254740993", "9007199254740992.0", false},
      {"9007199254740992", "9007199254740992.0", true},
      {"1", "1.5", false},
      {"0.0", "-0.0", true},
      {"18446744073709551615", "18446744073709551616.0", false},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {"null", "false", false},
      {"1", "\"1\"", false},
      {"[]", "{}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_values_equal(Value::parse(c.a), Value::parse(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_values_equal(Value::parse(c.b), Value::parse(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace mirel::json
