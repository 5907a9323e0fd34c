#include "core/xlsx/a1_reference.h"

#include <gtest/gtest.h>

namespace mirel::xlsx {
namespace {

TEST(A1Reference, ParsesCellReferences) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t column;
    std::uint32_t row;
  };
  const Case cases[] = {
      {" $b$2 ", true, 1, 1},        {"XFD1048576", true, 16383, 1048575}, {"XFE1", true, 16384, 0},
      {"A1048577", true, 0, 1048576}, {"A0", false, 0, 0},                  {"AB", false, 0, 0},
      {"12", false, 0, 0},           {"A1B", false, 0, 0},                 {"", false, 0, 0},
      {"A-1", false, 0, 0},          {"A99999999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_cell_reference(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*parsed, (CellPosition{c.column, c.row})) << c.text;
    } else {
      EXPECT_EQ(parsed.error().message, "invalid cell reference");
    }
  }
}

TEST(A1Reference, WritesCanonicalText) {
  EXPECT_EQ(cell_reference_text({1, 1}), "B2");
  EXPECT_EQ(cell_reference_text({27, 4}), "AB5");
  EXPECT_EQ(column_letters(0), "A");
  EXPECT_EQ(column_letters(25), "Z");
  EXPECT_EQ(column_letters(26), "AA");
  EXPECT_EQ(column_letters(16383), "XFD");
  EXPECT_EQ(format_a1_range({1, 1, 1, 1}), "B2");
  EXPECT_EQ(format_a1_range({1, 1, 9, 3}), "B2:D10");
}

TEST(A1Reference, ParsesRangesWithTheCallersLabel) {
  const std::string prefix = "read_xlsx range must be an A1 range without a worksheet prefix";
  const std::string invalid = "read_xlsx range is not a valid A1 range";
  const std::string outside = "read_xlsx range is outside the valid XLSX grid";
  struct Case {
    const char* text;
    std::string error;
    CellRange range;
  };
  const Case cases[] = {
      {"B2", "", {1, 1, 1, 1}},
      {" a1:$C$3 ", "", {0, 0, 2, 2}},
      {"XFD1048576", "", {1048575, 16383, 1048575, 16383}},
      {"Sheet1!A1:B2", prefix, {}},
      {"   ", prefix, {}},
      {"", prefix, {}},
      {"A1:B2:C3", outside, {}},
      {"B2:A1", outside, {}},
      {"XFE1", outside, {}},
      {"A1:A1048577", outside, {}},
      {"A1:", invalid, {}},
      {"1:2", invalid, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_a1_range(c.text, "read_xlsx range");
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, c.range) << c.text;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error().message, c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace mirel::xlsx
