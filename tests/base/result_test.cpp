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
  MIREL_TRY_ASSIGN(int x, parse_digit(a));
  auto named = parse_digit(b);
  MIREL_TRY_ASSIGN(int y, named);
  return x + y;
}

Result<std::unique_ptr<int>> boxed_digit(char c) {
  MIREL_TRY_ASSIGN(auto digit, parse_digit(c));
  return std::make_unique<int>(digit);
}

Status check_boxed(char c, int& out) {
  MIREL_TRY_ASSIGN(auto box, boxed_digit(c));  // a move-only value, moved out of the temporary
  out = *box;
  MIREL_TRY_ASSIGN(out, parse_digit(c));        // assigning an existing variable
  return {};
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

  int out = 0;
  EXPECT_TRUE(check_boxed('4', out).ok());
  EXPECT_EQ(out, 4);
  EXPECT_EQ(check_boxed('z', out).error().message, "not a digit: z");
}

// Reading the wrong side is a programming error: it stops the program with a message in every
// build type, not only where assertions are compiled in.
TEST(ResultDeathTest, WrongSideReadsAbortWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<int> failed = fail("disk full");
  EXPECT_DEATH((void)failed.value(), "Result value read from an error: disk full");
  Result<int> value = 3;
  EXPECT_DEATH((void)value.error(), "Result error read from a value");
  Status done;
  EXPECT_DEATH((void)done.error(), "Result error read from a value");
}

}  // namespace
}  // namespace mirel
