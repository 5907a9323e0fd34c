#include "core/xlsx/shared_formulas.h"

#include <gtest/gtest.h>

namespace mirel::xlsx {
namespace {

TEST(SharedFormulas, ShiftsRelativeReferences) {
  struct Case {
    const char* formula;
    std::int64_t rows;
    std::int64_t columns;
    const char* shifted;  // nullptr: leaves the grid
  };
  const Case cases[] = {
      {"A2*2", 1, 0, "A3*2"},
      {"$A2+B$1", 1, 1, "$A3+C$1"},
      {"SUM(A1:A3)", 0, 1, "SUM(B1:B3)"},
      {"LOG10(A1)", 1, 0, "LOG10(A2)"},
      {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
      {"'Q1 A1'!B2", 1, 0, "'Q1 A1'!B3"},
      {"Sheet2!B3", 1, 0, "Sheet2!B4"},
      {"a1+b2", 1, 0, "A2+B3"},
      {"SUM(A:A)+3:3", 1, 1, "SUM(A:A)+3:3"},
      {"\"say \"\"B2\"\"\"&B2", 1, 0, "\"say \"\"B2\"\"\"&B3"},
      {"my_name1+A1", 1, 0, "my_name1+A2"},
      {"A1", -1, 0, nullptr},
      {"XFD1", 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    const auto shifted = shift_formula_references(c.formula, c.rows, c.columns);
    ASSERT_EQ(shifted.has_value(), c.shifted != nullptr) << c.formula;
    if (shifted) {
      EXPECT_EQ(*shifted, c.shifted) << c.formula;
    }
  }
}

TEST(SharedFormulas, ExpandsDependentsFromTheLastMasterOfTheirIndex) {
  XlsxWorkbook workbook;
  XlsxWorksheet sheet;
  XlsxRow row;
  for (std::uint32_t r = 1; r <= 4; ++r) {
    XlsxCell cell;
    cell.column = 1;
    cell.row = r;
    row.cells.push_back(cell);
  }
  row.cells[0].formula = "A2*2";
  sheet.rows.push_back(row);
  sheet.shared_formula_cells = {
      {0, 1, 2, "", 0, 1},      // before its master in the document: still expanded
      {0, 1, 1, "A2*2", 0, 0},  // master B2
      {0, 1, 3, "", 0, 2},
      {7, 1, 4, "", 0, 3},      // no master
      {1, 1, 0, "A1", 0, 0},
      {1, 1, 0, "", 0, 0},      // a cell with a formula of its own keeps it
  };
  workbook.worksheets.push_back(sheet);
  expand_shared_formulas(workbook);
  const auto& cells = workbook.worksheets[0].rows[0].cells;
  EXPECT_EQ(cells[0].formula, "A2*2");
  EXPECT_EQ(cells[1].formula, "A3*2");
  EXPECT_EQ(cells[2].formula, "A4*2");
  EXPECT_FALSE(cells[3].formula);
  EXPECT_TRUE(workbook.worksheets[0].shared_formula_cells.empty());
}

}  // namespace
}  // namespace mirel::xlsx
