// The sheet operations of edit_xlsx: group checks, cell values, appends, merges and limits.

#include "core/xlsx/spreadsheet_edit_operations.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::xlsx {
namespace {

json::Value parse(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text.substr(0, 200);
  return value.ok() ? *value : json::Value();
}

XlsxWorksheet worksheet(std::string name, std::vector<std::pair<std::uint32_t, std::uint32_t>> cells = {},
                        std::vector<std::string> merges = {}) {
  XlsxWorksheet sheet;
  sheet.name = std::move(name);
  for (const auto& [row, column] : cells) {
    if (sheet.rows.empty() || sheet.rows.back().number != row + 1) sheet.rows.push_back(XlsxRow{row + 1, {}});
    XlsxCell cell;
    cell.row = row;
    cell.column = column;
    sheet.rows.back().cells.push_back(cell);
  }
  sheet.merged_ranges = std::move(merges);
  return sheet;
}

// Data in D5:F9 on "SALES", an empty "Blank".
std::vector<XlsxWorksheet> workbook() {
  return {worksheet("SALES", {{4, 3}, {8, 5}}, {"A1:B2"}), worksheet("Blank")};
}

Result<std::vector<WorksheetEditPlan>> edit(const std::string& sheets, std::vector<XlsxWorksheet> sheets_of = workbook(),
                                            const std::function<bool()>& cancelled = nullptr) {
  return edit_xlsx_sheets(sheets_of, parse(sheets), cancelled);
}

std::string error_of(const std::string& sheets, std::vector<XlsxWorksheet> sheets_of = workbook()) {
  auto result = edit(sheets, std::move(sheets_of));
  return result.ok() ? "no error" : result.error().message;
}

std::vector<std::string> addresses(const WorksheetEditPlan& plan) {
  std::vector<std::string> out;
  for (const auto& [key, cell] : plan.cells) out.push_back(cell_reference_text(cell.position));
  return out;
}

TEST(EditXlsxSheets, RefusesBadGroupsWithTheirTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {R"([5])", "edit_xlsx sheet group 1 must be a JSON object"},
      {R"([{}])", "edit_xlsx requires sheetName or sheetIndex when the workbook has multiple worksheets"},
      {R"([{"sheetName":"SALES"}])",
       "edit_xlsx worksheet SALES requires cells, appendRows, appendColumns, mergeCells, or unmergeCells"},
      {R"([{"sheetName":5,"cells":[]}])", "Workspace tool argument `sheetName` must be a string"},
      {R"([{"sheetIndex":0,"cells":[]}])", "edit_xlsx sheetIndex must be at least 1"},
      {R"([{"sheetIndex":-1,"cells":[]}])", "Workspace tool argument `sheetIndex` must be a positive integer"},
      {R"([{"sheetIndex":1.5,"cells":[]}])", "Workspace tool argument `sheetIndex` must be a positive integer"},
      {R"([{"sheetIndex":"1","cells":[]}])", "Workspace tool argument `sheetIndex` must be a positive integer"},
      {R"([{"sheetName":"  ","sheetIndex":3,"cells":[]}])", "edit_xlsx sheetIndex 3 exceeds the worksheet count 2"},
      {R"([{"sheetName":"SALES","sheetIndex":1,"cells":[]}])",
       "edit_xlsx sheet groups accept either sheetName or sheetIndex, not both"},
      {R"([{"sheetName":"Nope","cells":[]}])", "XLSX worksheet was not found: Nope"},
      {R"([{"sheetIndex":1,"cells":{}}])", "edit_xlsx worksheet SALES cells must be an array"},
      {R"([{"sheetIndex":1,"cells":[]}])", "edit_xlsx worksheet SALES cells cannot be empty"},
      {R"([{"sheetIndex":1,"cells":[1]}])", "edit_xlsx worksheet SALES cells must be objects"},
      {R"([{"sheetIndex":1,"cells":[{"value":1}]}])", "edit_xlsx worksheet SALES cell requires address"},
      {R"([{"sheetIndex":1,"cells":[{"address":1,"value":1}]}])", "Workspace tool argument `address` must be a string"},
      {R"([{"sheetIndex":1,"cells":[{"address":"1A","value":1}]}])", "edit_xlsx cell address is invalid: 1A"},
      {R"([{"sheetIndex":1,"cells":[{"address":"XFE1","value":1}]}])", "edit_xlsx cell address is outside the grid: XFE1"},
      {R"([{"sheetIndex":1,"cells":[{"address":"B2","value":1},{"address":"$B$2","value":2}]}])",
       "edit_xlsx worksheet SALES contains duplicate cell B2"},
      {R"([{"sheetIndex":1,"appendRows":[]}])", "edit_xlsx worksheet SALES appendRows cannot be empty"},
      {R"([{"sheetIndex":1,"appendRows":[1]}])", "edit_xlsx worksheet SALES appendRows entries must be arrays"},
      {R"([{"sheetIndex":1,"appendRows":[[]]}])", "edit_xlsx worksheet SALES appendRows entries cannot be empty"},
      {R"([{"sheetIndex":1,"appendRows":[[1]],"appendRowsStartColumn":"XFE"}])",
       "edit_xlsx appendRowsStartColumn is invalid: XFE"},
      {R"([{"sheetIndex":1,"appendRows":[[1,2]],"appendRowsStartColumn":"XFD"}])",
       "edit_xlsx appendRows exceeds the worksheet column limit"},
      {R"([{"sheetIndex":1,"appendRows":[[{"address":"A1","value":1}]]}])",
       "edit_xlsx compact appended cell D10 must not contain address"},
      {R"([{"sheetIndex":1,"appendColumns":[[1]],"appendColumnsStartRow":0}])",
       "edit_xlsx appendColumnsStartRow must be at least 1"},
      {R"([{"sheetIndex":1,"appendColumns":[[1]],"appendColumnsStartRow":4294967297}])",
       "edit_xlsx appendColumnsStartRow is too large"},
      {R"([{"sheetIndex":1,"appendColumns":[[1,2]],"appendColumnsStartRow":1048576}])",
       "edit_xlsx appendColumns exceeds the worksheet row limit"},
      {R"([{"sheetIndex":1,"mergeCells":"A1:B2"}])", "edit_xlsx worksheet SALES mergeCells must be an array"},
      {R"([{"sheetIndex":1,"mergeCells":[]}])", "edit_xlsx worksheet SALES mergeCells cannot be empty"},
      {R"([{"sheetIndex":1,"mergeCells":[5]}])", "edit_xlsx worksheet SALES mergeCells entries must be strings"},
      {R"([{"sheetIndex":1,"mergeCells":["C1:D2","A1"]}])", "edit_xlsx merged ranges must span more than one cell"},
      {R"([{"sheetIndex":1,"mergeCells":["C1:D2","E1:F2","c1:d2"]}])",
       "edit_xlsx worksheet SALES mergeCells contains duplicate range C1:D2"},
      {R"([{"sheetIndex":1,"mergeCells":["Sheet1!C1:D2"]}])",
       "edit_xlsx merge range must be an A1 range without a worksheet prefix"},
      {R"([{"sheetIndex":1,"mergeCells":["C1:D2","D2:E3"]}])",
       "edit_xlsx worksheet SALES merge range D2:E3 overlaps an existing merged range"},
      {R"([{"sheetIndex":1,"mergeCells":["B2:C3"]}])",
       "edit_xlsx worksheet SALES merge range B2:C3 overlaps an existing merged range"},
      {R"([{"sheetIndex":1,"unmergeCells":["A1:C2"]}])", "edit_xlsx worksheet SALES cannot unmerge missing range A1:C2"},
  };
  for (const auto& [sheets, expected] : cases) EXPECT_EQ(error_of(sheets), expected) << sheets;
}

TEST(EditXlsxSheets, CellValuesFollowTheirTypes) {
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"value":1,"formula":"A1"})", "edit_xlsx cell B2 requires exactly one of value or formula"},
      {R"({"formula":"==="})", "edit_xlsx cell B2 requires exactly one of value or formula"},
      {R"({"formula":5})", "Workspace tool argument `formula` must be a string"},
      {R"({"formula":"A1\nB1"})", "edit_xlsx formula in B2 contains control characters"},
      {R"({"value":[1]})", "edit_xlsx cell B2 value must be null, string, number, or boolean"},
      {R"({"value":"1","valueType":"number"})", "edit_xlsx cell B2 requires a finite number"},
      {R"({"value":1,"valueType":"string"})", "edit_xlsx cell B2 requires a string value"},
      {R"({"value":1,"valueType":"boolean"})", "edit_xlsx cell B2 requires a boolean value"},
      {R"({"value":1,"valueType":""})", "edit_xlsx cell B2 valueType must be auto, string, number, or boolean"},
      {R"({"value":1,"valueType":"date"})", "edit_xlsx cell B2 valueType must be auto, string, number, or boolean"},
      {R"({"value":"a\u0001"})", "create_xlsx cell B2 text contains unsupported control characters"},
  };
  for (const auto& [cell, expected] : refusals) {
    auto value = parse_edit_cell_value(parse(cell), "B2");
    EXPECT_EQ(value.ok() ? "no error" : value.error().message, expected) << cell;
  }
  EXPECT_EQ(parse_edit_cell_value(parse(R"({"formula":")" + std::string(2001, 'A') + "\"}"), "B2").error().message,
            "edit_xlsx formula in B2 exceeds 2000 characters");
  const std::pair<std::string, XlsxEditValue> accepted[] = {
      {R"({"value":null})", XlsxEditValue{XlsxEditValue::Empty{}}},
      {R"({"value":true})", XlsxEditValue{true}},
      {R"({"value":42})", XlsxEditValue{42.0}},
      {R"({"value":-3})", XlsxEditValue{-3.0}},
      {R"({"value":"x","valueType":"String"})", XlsxEditValue{XlsxEditValue::Text{"x"}}},
      {R"({"value":1.5,"valueType":"NUMBER"})", XlsxEditValue{1.5}},
      {R"({"formula":"==SUM(A1:A2) ","valueType":"bogus"})", XlsxEditValue{XlsxEditValue::Formula{"SUM(A1:A2) "}}},
  };
  for (const auto& [cell, expected] : accepted) {
    auto value = parse_edit_cell_value(parse(cell), "B2");
    ASSERT_TRUE(value.ok()) << cell << value.error().message;
    EXPECT_EQ(*value, expected) << cell;
  }
  EXPECT_EQ(*parse_compact_appended_cell(parse("42"), "A1"), XlsxEditValue{42.0});
  EXPECT_EQ(parse_compact_appended_cell(parse(R"({"value":1,"address":"A1"})"), "C7").error().message,
            "edit_xlsx compact appended cell C7 must not contain address");
}

TEST(EditXlsxSheets, ChoosesWorksheetsByNameIndexOrAlone) {
  auto plans = edit(R"([{"sheetName":"  sales ","cells":[{"address":"A1","value":1}]},
                        {"sheetIndex":2,"cells":[{"address":"A1","value":2}]},
                        {"sheetName":"SALES","cells":[{"address":"A2","value":3}]}])");
  ASSERT_TRUE(plans.ok()) << plans.error().message;
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].sheet_name, "SALES");
  EXPECT_EQ(addresses((*plans)[0]), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ((*plans)[1].sheet_index, 1u);
  auto single = edit(R"([{"cells":[{"address":"A1","value":1}]}])", {worksheet("Only")});
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single->front().sheet_name, "Only");
}

TEST(EditXlsxSheets, AppendsStartAfterTheUsedRange) {
  auto plans = edit(R"([{"sheetIndex":1,"appendRows":[[1,2],[3]]},
                        {"sheetIndex":1,"appendRows":[["x"]],"appendRowsStartColumn":" e "},
                        {"sheetIndex":1,"appendColumns":[[1,2]]},
                        {"sheetIndex":2,"appendRows":[[1]],"appendColumns":[[2]]}])");
  ASSERT_TRUE(plans.ok()) << plans.error().message;
  EXPECT_EQ(addresses((*plans)[0]), (std::vector<std::string>{"G1", "G2", "D10", "E10", "D11", "E12"}));
  EXPECT_EQ((*plans)[0].appended_row_count, 3u);
  EXPECT_EQ((*plans)[0].appended_column_count, 1u);
  EXPECT_EQ(addresses((*plans)[1]), (std::vector<std::string>{"A1", "B1"}));
  auto start_row = edit(R"([{"sheetIndex":1,"appendColumns":[[1]],"appendColumnsStartRow":3}])");
  EXPECT_EQ(addresses(start_row->front()), (std::vector<std::string>{"G3"}));
  const UsedRange none = edited_used_range(workbook(), WorksheetEditPlan{"Blank", std::nullopt, 1, {}, 0, 0, 0, 0});
  EXPECT_FALSE(none.present);
}

TEST(EditXlsxSheets, MergesAndUnmergesWorkOnOneList) {
  auto plans = edit(R"([{"sheetIndex":1,"unmergeCells":["A1:B2"],"mergeCells":["A1:B2","C3:D4"]},
                        {"sheetIndex":1,"unmergeCells":["C3:D4"]}])");
  ASSERT_TRUE(plans.ok()) << plans.error().message;
  const WorksheetEditPlan& plan = plans->front();
  EXPECT_EQ(plan.merges_removed, 2u);
  EXPECT_EQ(plan.merges_added, 2u);
  EXPECT_EQ(*plan.merges, (std::vector<CellRange>{{0, 0, 1, 1}}));
  EXPECT_FALSE(plans->size() > 1);

  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("A" + std::to_string(2 * i + 1) + ":B" + std::to_string(2 * i + 1));
  const std::vector<XlsxWorksheet> full = {worksheet("Full", {}, many)};
  EXPECT_EQ(error_of(R"([{"unmergeCells":["A1:B1"],"mergeCells":["A1:C1"]}])", full), "no error");
  EXPECT_EQ(error_of(R"([{"mergeCells":["C1:D1"]}])", full), "edit_xlsx worksheet Full supports at most 200 merged ranges");
  std::string list = "[";
  for (int i = 0; i < 201; ++i) list += std::string(i ? "," : "") + "\"E" + std::to_string(i + 1) + ":F" + std::to_string(i + 1) + "\"";
  EXPECT_EQ(error_of(R"([{"mergeCells":)" + list + "]}]", {worksheet("One")}),
            "edit_xlsx worksheet One mergeCells supports at most 200 ranges");
  EXPECT_EQ(error_of(R"([{"mergeCells":["A1:B1"]}])", {worksheet("Bad", {}, {"nonsense"})}),
            "edit_xlsx existing merge is not a valid A1 range");
}

TEST(EditXlsxSheets, CountsCellsAcrossGroupsAndPollsCancellation) {
  std::string cells;
  for (int i = 0; i < 10000; ++i) cells += std::string(i ? "," : "") + R"({"address":"A)" + std::to_string(i + 1) + R"(","value":1})";
  const std::string two = R"([{"sheetIndex":1,"cells":[)" + cells + R"(]},{"sheetIndex":2,"cells":[)" + cells + "]}]";
  auto at_limit = edit(two);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(count_formula_cell_edits(*at_limit), 0u);
  EXPECT_EQ(error_of(R"([{"sheetIndex":1,"cells":[)" + cells + R"(]},{"sheetIndex":2,"cells":[)" + cells +
                     R"(,{"address":"B1","formula":"A1"}]}])"),
            "edit_xlsx supports at most 20000 cells per workbook");
  auto cancelled = edit(R"([{"sheetIndex":1,"cells":[{"address":"A1","value":1}]}])", workbook(), [] { return true; });
  EXPECT_EQ(cancelled.error().message, "AI generation cancelled");
}

}  // namespace
}  // namespace mirel::xlsx
