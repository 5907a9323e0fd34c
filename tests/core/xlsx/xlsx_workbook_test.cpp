#include "core/xlsx/xlsx_workbook.h"

#include <gtest/gtest.h>

#include "core/agent_config/config_io.h"
#include "core/xlsx/a1_reference.h"
#include "core/xlsx/xlsx_cell_values.h"
#include "core/xlsx/xlsx_test_fixtures.h"

namespace mirel::xlsx {
namespace {

using testing::xlsx_fixture;

const XlsxCell* find_cell(const XlsxWorksheet& sheet, const char* reference) {
  const CellPosition position = *parse_cell_reference(reference);
  for (const XlsxRow& row : sheet.rows)
    for (const XlsxCell& cell : row.cells)
      if (cell.column == position.column && cell.row == position.row) return &cell;
  return nullptr;
}

class ToolsWorkbook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = load_xlsx_workbook(xlsx_fixture("tools.xlsx"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    workbook_ = new XlsxWorkbook(std::move(*loaded));
  }
  static void TearDownTestSuite() { delete workbook_; }
  static const XlsxWorksheet& data() { return workbook_->worksheets.at(0); }
  static RenderedCell render(const char* reference) {
    const XlsxCell* cell = find_cell(data(), reference);
    EXPECT_NE(cell, nullptr) << reference;
    return cell ? render_xlsx_cell_value(*workbook_, *cell) : RenderedCell{};
  }
  static XlsxWorkbook* workbook_;
};
XlsxWorkbook* ToolsWorkbook::workbook_ = nullptr;

TEST_F(ToolsWorkbook, ReadsSheetListStatesAndSummaries) {
  ASSERT_EQ(workbook_->worksheets.size(), 4u);
  EXPECT_EQ(workbook_->sheet_entries.at(1).state, "hidden");
  const json::Value summaries = summarize_xlsx_sheets(*workbook_);
  EXPECT_EQ(summaries[0]["name"], "Data");
  EXPECT_EQ(summaries[0]["state"], "visible");
  EXPECT_EQ(summaries[0]["mergedCellCount"], 1);
  EXPECT_EQ(summaries[0]["formulaCellCount"], 4);  // the shared block of three and the error cell
  EXPECT_EQ(summaries[1]["state"], "hidden");
  EXPECT_EQ(summaries[2]["cellCount"], 299 * 25);
  EXPECT_EQ(summaries[2]["dimension"], "B2:Z300");
  EXPECT_EQ(summaries[3]["cellCount"], 0);
  EXPECT_EQ(summaries[3]["index"], 4);
}

TEST_F(ToolsWorkbook, RendersValuesByKindAndNumberFormat) {
  struct Case {
    const char* cell;
    const char* type;
    std::string text;
  };
  const Case cases[] = {
      {"A1", "string", "Name"},
      {"B1", "string", "Rich run"},
      {"C1", "string", ""},
      {"B2", "number", "10"},
      {"C2", "date", "2024-01-01"},
      {"C3", "date", "2024-01-01 12:00:00"},
      {"C4", "date", "2024-01-02"},  // rounds to 24:00: midnight of the next day
      {"C5", "number", "0.25"},      // before serial day 1 of the 1900 system
      {"C6", "date", "1900-02-29"},
      {"C7", "date", "1900-02-28"},
      {"C8", "date", "1900-03-01"},
      {"C9", "number", "45292"},  // [Red]0.00
      {"C10", "date", "2024-01-01"},
      {"E2", "string", "inline & text"},
      {"E3", "error", "#DIV/0!"},
      {"A6", "boolean", "true"},
  };
  for (const Case& c : cases) {
    const RenderedCell rendered = render(c.cell);
    EXPECT_EQ(rendered.type, c.type) << c.cell;
    EXPECT_EQ(rendered.text, c.text) << c.cell;
  }
  EXPECT_EQ(render("B2").value, 10.0);
  EXPECT_EQ(render("A6").value, true);
  EXPECT_EQ(render("C2").value, "2024-01-01");
}

TEST_F(ToolsWorkbook, DependentCellsOfASharedFormulaGetTheirShiftedFormula) {
  EXPECT_EQ(find_cell(data(), "D2")->formula, "B2*2");
  EXPECT_EQ(find_cell(data(), "D3")->formula, "B3*2");
  EXPECT_EQ(find_cell(data(), "D4")->formula, "B4*2");
  EXPECT_EQ(find_cell(data(), "E3")->formula, "1/0");
  EXPECT_FALSE(find_cell(data(), "B2")->formula);
}

// The check of a written workbook reads back only the cells it asks for, with the same values and
// completed formulas as a full load, and lists every worksheet.
TEST_F(ToolsWorkbook, PartialLoadKeepsOnlyTheSelectedCells) {
  auto key = [](const char* reference) {
    const CellPosition position = *parse_cell_reference(reference);
    return (static_cast<std::uint64_t>(position.row) << 32) | position.column;
  };
  XlsxCellSelection selection{{0, {key("D3"), key("A6"), key("E3"), key("Z99")}}};
  auto partial = load_xlsx_workbook_cells(xlsx_fixture("tools.xlsx"), selection);
  ASSERT_TRUE(partial.ok()) << partial.error().message;
  ASSERT_EQ(partial->worksheets.size(), workbook_->worksheets.size());
  for (std::size_t i = 0; i < partial->worksheets.size(); ++i)
    EXPECT_EQ(partial->worksheets[i].name, workbook_->worksheets[i].name);
  std::size_t kept = 0;
  for (const XlsxRow& row : partial->worksheets[0].rows) kept += row.cells.size();
  EXPECT_EQ(kept, 3u);
  for (const char* reference : {"D3", "A6", "E3"}) {
    const XlsxCell* full = find_cell(data(), reference);
    const XlsxCell* read = find_cell(partial->worksheets[0], reference);
    ASSERT_NE(read, nullptr) << reference;
    EXPECT_EQ(read->kind, full->kind) << reference;
    EXPECT_EQ(read->number, full->number) << reference;
    EXPECT_EQ(read->boolean, full->boolean) << reference;
    EXPECT_EQ(read->text, full->text) << reference;
    EXPECT_EQ(read->formula, full->formula) << reference;  // D3 is a dependent of a shared formula
  }
  EXPECT_TRUE(partial->shared_strings.empty());
  for (std::size_t i = 1; i < partial->worksheets.size(); ++i) EXPECT_TRUE(partial->worksheets[i].rows.empty());
}

TEST_F(ToolsWorkbook, CellRecordsCutLongTextsToTheBudget) {
  const XlsxCell& long_text = *find_cell(data(), "B6");
  CellRecord record = build_xlsx_cell_record(*workbook_, long_text, false, 50000);
  EXPECT_EQ(record.record["value"].get<std::string>().size(), 2000u);
  EXPECT_EQ(record.counted_chars, 2000u);
  EXPECT_TRUE(record.truncated);
  EXPECT_EQ(record.record["valueTruncated"], true);
  record = build_xlsx_cell_record(*workbook_, long_text, false, 10);
  EXPECT_EQ(record.record["value"], std::string(10, 'x'));

  // A value that used the whole budget still leaves the first character of its formula.
  record = build_xlsx_cell_record(*workbook_, *find_cell(data(), "E3"), true, 7);
  EXPECT_EQ(record.record["value"], "#DIV/0!");
  EXPECT_EQ(record.record["formula"], "1");
  EXPECT_EQ(record.record["formulaTruncated"], true);
  EXPECT_EQ(record.counted_chars, 8u);

  record = build_xlsx_cell_record(*workbook_, *find_cell(data(), "D3"), true, 50000);
  EXPECT_EQ(record.record.dump(),
            R"({"address":"D3","column":4,"formula":"B3*2","formulaTruncated":false,"row":3,"styleIndex":null,)"
            R"("type":"number","value":40.0,"valueTruncated":false})");
  EXPECT_EQ(record.counted_chars, 4u);
}

TEST(XlsxWorkbook, Reads1904DateSystem) {
  const auto workbook = load_xlsx_workbook(xlsx_fixture("date1904.xlsx"));
  ASSERT_TRUE(workbook.ok()) << workbook.error().message;
  EXPECT_TRUE(workbook->date1904);
  const XlsxCell& cell = workbook->worksheets.at(0).rows.at(0).cells.at(0);
  EXPECT_EQ(render_xlsx_cell_value(*workbook, cell).text, "1904-01-01 06:00:00");
}

TEST(XlsxWorkbook, RefusesEntityDeclarationsAndBrokenParts) {
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"entities.xlsx", "Unable to parse XLSX workbook: xl/workbook.xml: XML entity declarations are not allowed"},
      {"external_entity.xlsx",
       "Unable to parse XLSX workbook: xl/sharedstrings.xml: XML entity declarations are not allowed"},
      {"legacy.xlsx", "XLSX file signature is not a ZIP container"},
      {"missing.xlsx", "Unable to read XLSX file: No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto workbook = load_xlsx_workbook(xlsx_fixture(c.file));
    ASSERT_FALSE(workbook.ok()) << c.file;
    EXPECT_EQ(workbook.error().message, c.error) << c.file;
  }
  const auto broken = load_xlsx_workbook(xlsx_fixture("broken_sheet.xlsx"));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message.rfind("Unable to parse XLSX workbook: xl/worksheets/sheet1.xml: ", 0), 0u)
      << broken.error().message;
}

// Empty cells cost a few bytes of XML each but far more in the model: the load counts them.
TEST(XlsxWorkbook, BoundsTheCellsRowsAndStringsOfOneLoad) {
  const auto bytes = agent_config::read_file_bytes(xlsx_fixture("tools.xlsx"));
  ASSERT_TRUE(bytes.ok());
  const auto refused = load_xlsx_workbook_bytes(*bytes, 1000);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "Unable to parse XLSX workbook: the workbook holds more than 1000 cells, rows and shared strings");
  EXPECT_TRUE(load_xlsx_workbook_bytes(*bytes, 8000).ok());
}

TEST(XlsxWorkbook, ChecksTheExtension) {
  EXPECT_TRUE(require_xlsx_extension("a/report.XLSX", "read_xlsx").ok());
  EXPECT_TRUE(require_xlsx_extension("report.xlsx", "read_xlsx").ok());
  for (const char* path : {"report.xlsx.bak", "report.xls", "report.xlsm", "report"}) {
    const Status status = require_xlsx_extension(path, "read_xlsx");
    ASSERT_FALSE(status.ok()) << path;
    EXPECT_EQ(status.error().message, "read_xlsx target is not an XLSX file");
  }
}

TEST(XlsxWorkbook, ResolvesWorksheetTargets) {
  EXPECT_EQ(*resolve_worksheet_target("worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(*resolve_worksheet_target("/xl/worksheets/./sheet2.xml"), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(*resolve_worksheet_target("..\\other\\s.xml"), "other/s.xml");
  EXPECT_EQ(resolve_worksheet_target("../../s.xml").error().message,
            "XLSX worksheet relationship escapes the archive root");
  EXPECT_EQ(resolve_worksheet_target("/").error().message, "XLSX worksheet relationship target is empty");
}

TEST(XlsxCellValues, DetectsDateFormatCodes) {
  for (const char* code : {"yyyy", "h:mm AM/PM", "d-mmm", "[$-409]mmmm", "\"Day\" d"})
    EXPECT_TRUE(is_date_format_code(code)) << code;
  for (const char* code : {"[Red]0.00", "\\d0", "General", "0.00E+00", "\"days\"0", "#,##0"})
    EXPECT_FALSE(is_date_format_code(code)) << code;
}

TEST(XlsxCellValues, ConvertsSerials) {
  struct Case {
    double serial;
    bool date1904;
    const char* text;  // nullptr: no date
  };
  const Case cases[] = {
      {45292, false, "2024-01-01"},
      {45292.5, false, "2024-01-01 12:00:00"},
      {45292.3541666667, false, "2024-01-01 08:30:00"},
      {45292.9999999999, false, "2024-01-02"},
      {60.9999999999, false, "1900-03-01"},
      {0.25, false, nullptr},
      {0.25, true, "1904-01-01 06:00:00"},
      {-1, true, nullptr},
      {1e300, false, nullptr},
  };
  for (const Case& c : cases) {
    const auto value = date_time_from_serial(c.serial, c.date1904);
    ASSERT_EQ(value.has_value(), c.text != nullptr) << c.serial;
    if (value) {
      EXPECT_EQ(format_xlsx_date_time(*value), c.text) << c.serial;
    }
  }
}

TEST(XlsxCellValues, FormatsNumbersWithoutExponent) {
  EXPECT_EQ(format_xlsx_number(1), "1");
  EXPECT_EQ(format_xlsx_number(1.5), "1.5");
  EXPECT_EQ(format_xlsx_number(0.1), "0.1");
  EXPECT_EQ(format_xlsx_number(1e21), "1000000000000000000000");
  EXPECT_EQ(format_xlsx_number(1e-7), "0.0000001");
  EXPECT_EQ(format_xlsx_number(std::nan("")), "NaN");
  EXPECT_EQ(format_xlsx_number(-HUGE_VAL), "-inf");
}

TEST(XlsxCellValues, SheetsWithoutAnEntryAreVisible) {
  XlsxWorkbook workbook;
  workbook.worksheets.resize(2);
  workbook.sheet_entries.resize(1);
  workbook.sheet_entries[0].state = "veryHidden";
  const json::Value summaries = summarize_xlsx_sheets(workbook);
  EXPECT_EQ(summaries[0]["state"], "veryHidden");
  EXPECT_EQ(summaries[1]["state"], "visible");
}

}  // namespace
}  // namespace mirel::xlsx
