#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirel {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail_with_code("not_digit", std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(char a, char b) {
  auto x = parse_digit(a);
  MIREL_TRY(x);
  auto y = parse_digit(b);
  MIREL_TRY(y);
  return *x + *y;
}

TEST(Result, CarriesValueOrErrorAndPropagates) {
  EXPECT_EQ(*sum_digits('2', '3'), 5);
  auto bad = sum_digits('2', 'x');
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "not a digit: x");
  EXPECT_EQ(bad.error().code, "not_digit");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, HoldsMoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  ASSERT_TRUE(owned.ok());
  auto taken = std::move(owned).value();
  EXPECT_EQ(*taken, 7);

  Status done;
  EXPECT_TRUE(done.ok());
  Status failed = fail("disk full");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "disk full");
}

}  // namespace
}  // namespace mirel
