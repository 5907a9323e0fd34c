#include "core/xlsx/worksheet_spec.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/xlsx/created_workbook_verification.h"
#include "core/xlsx/xlsx_workbook.h"
#include "core/xlsx/xlsx_writer.h"
#include "core/xlsx/xlsx_test_fixtures.h"
#include "support/temp_dir.h"

namespace mirel::xlsx {
namespace {

json::Value parse(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

// One sheet "S" with the given cells and extra sheet members.
std::string one_sheet(const std::string& cells, const std::string& extra = "") {
  return R"([{"name":"S","cells":[)" + cells + "]" + extra + "}]";
}

Result<WorkbookBuild> build(const std::string& sheets) { return write_xlsx_worksheet(parse(sheets), nullptr); }

TEST(WorksheetSpec, RefusesInvalidSheetsAndCellsWithTheirTexts) {
  const std::string many_cells = [] {
    std::string cells;
    for (int i = 1; i <= 20001; ++i) cells += (i > 1 ? "," : "") + std::string(R"({"address":"A)") + std::to_string(i) + R"(","value":1})";
    return cells;
  }();
  struct Case {
    std::string sheets;
    std::string error;
  };
  const Case cases[] = {
      {R"([1])", "create_xlsx sheet entries must be JSON objects"},
      {R"([{"cells":[]}])", "create_xlsx sheet 1 requires a name"},
      {R"([{"name":null}])", "create_xlsx sheet 1 requires a name"},
      {R"([{"name":5}])", "Workspace tool argument `name` must be a string"},
      {R"([{"name":"  "}])", "create_xlsx worksheet names must contain 1 to 31 characters"},
      {R"([{"name":"12345678901234567890123456789012"}])", "create_xlsx worksheet names must contain 1 to 31 characters"},
      {R"([{"name":"a/b"}])", "create_xlsx worksheet name contains invalid characters: a/b"},
      {R"([{"name":"'Q1'"}])", "create_xlsx worksheet names must not start or end with an apostrophe"},
      {R"([{"name":"Data","cells":[{"address":"A1","value":1}]},{"name":" DATA "}])",
       "create_xlsx worksheet name is duplicated: DATA"},
      {R"([{"name":"S","headerRow":0}])", "create_xlsx headerRow must be between 1 and 1048576"},
      {R"([{"name":"S","headerRow":"1"}])", "Workspace tool argument `headerRow` must be a positive integer"},
      {R"([{"name":"S","headerRow":1.5}])", "Workspace tool argument `headerRow` must be a positive integer"},
      {R"([{"name":"S","autoFitColumns":1}])", "Workspace tool argument `autoFitColumns` must be a boolean"},
      {R"([{"name":"S","cells":null}])", "create_xlsx worksheet S requires a cells array"},
      {R"([{"name":"S","cells":[]}])", "create_xlsx worksheet S cells cannot be empty"},
      {one_sheet(many_cells), "create_xlsx supports at most 20000 cells per workbook"},
      {one_sheet("1"), "create_xlsx worksheet S cells must be objects"},
      {one_sheet(R"({"value":1})"), "create_xlsx worksheet S cell requires address"},
      {one_sheet(R"({"address":"1A","value":1})"), "create_xlsx cell address is invalid: 1A"},
      {one_sheet(R"({"address":"XFE1","value":1})"), "create_xlsx cell address is outside the grid: XFE1"},
      {one_sheet(R"({"address":"b2","value":null},{"address":"$B$2","value":1})"),
       "create_xlsx worksheet S contains duplicate cell B2"},
      {one_sheet(R"({"address":"A1","value":null,"formula":"A2"})"),
       "create_xlsx cell A1 requires exactly one of value or formula"},
      {one_sheet(R"({"address":"A1","formula":"="})"), "create_xlsx cell A1 requires exactly one of value or formula"},
      {one_sheet(R"j({"address":"A1","formula":"SUM(A2:\nA3)"})j"),
       "create_xlsx formula in A1 contains control characters"},
      {one_sheet(R"({"address":"A1","formula":")" + std::string(2001, '1') + "\"}"),
       "create_xlsx formula in A1 exceeds 2000 characters"},
      {one_sheet(R"({"address":"A1","value":"x\u0085"})"),
       "create_xlsx cell A1 text contains unsupported control characters"},
      {one_sheet(R"({"address":"A1","value":")" + std::string(32768, 'x') + "\"}"),
       "create_xlsx cell A1 text exceeds the Excel limit of 32767 characters"},
      {one_sheet(R"({"address":"A1","value":[1]})"),
       "create_xlsx cell A1 value must be null, string, number, or boolean"},
      {one_sheet(R"({"address":"A1","value":1,"valueType":"number "})"),
       "create_xlsx cell A1 valueType must be auto, string, number, boolean, date, or datetime"},
      {one_sheet(R"({"address":"A1","value":"1","valueType":"number"})"), "create_xlsx cell A1 requires a finite number"},
      {one_sheet(R"({"address":"A1","value":1,"valueType":"string"})"), "create_xlsx cell A1 requires a string value"},
      {one_sheet(R"({"address":"A1","value":1,"valueType":"boolean"})"), "create_xlsx cell A1 requires a boolean value"},
      {one_sheet(R"({"address":"A1","value":45292,"valueType":"date"})"),
       "create_xlsx cell A1 requires an ISO date string"},
      {one_sheet(R"({"address":"A1","value":1,"valueType":7})"), "Workspace tool argument `valueType` must be a string"},
  };
  for (const Case& c : cases) {
    const auto built = build(c.sheets);
    ASSERT_FALSE(built.ok()) << c.error;
    EXPECT_EQ(built.error().message, c.error) << c.sheets.substr(0, 200);
  }
}

TEST(WorksheetSpec, ConvertsDatesAndTimes) {
  struct Case {
    const char* text;
    bool datetime;
    double serial;  // when error is empty
    const char* error;
  };
  const Case cases[] = {
      {"2024-01-01", false, 45292, ""},
      {" 2024-01-01T12:00 ", false, 45292.5, ""},
      {"2024-3-5", false, 45356, ""},
      {"2024-01-01 08:30", true, 45292 + 8.5 / 24, ""},
      {"2024-01-01T08:30:15.999", true, 45292 + (8 * 3600 + 30 * 60 + 15) / 86400.0, ""},
      {"2024-01-01T8:5", true, 45292 + (8 * 3600 + 5 * 60) / 86400.0, ""},
      {"1900-03-01", false, 61, ""},
      {"1900-02-28", false, 0, "create_xlsx dates before 1900-03-01 are not supported"},
      {"1900-02-29", false, 0, "create_xlsx date value is outside the supported calendar"},
      {"2023-02-29", false, 0, "create_xlsx date value is outside the supported calendar"},
      {"10000-01-01", false, 0, "create_xlsx date value is outside the supported calendar"},
      {"2024/01/01", false, 0, "create_xlsx date values must use YYYY-MM-DD"},
      {"2024-01-01-02", false, 0, "create_xlsx date values must use YYYY-MM-DD"},
      {"2024-01-01", true, 0, "create_xlsx datetime values must include a time"},
      {"2024-01-01T08:30:00Z", true, 0, "create_xlsx datetime values must not include a timezone"},
      {"2024-01-01T08:30:00+08:00", true, 0, "create_xlsx datetime values must not include a timezone"},
      {"2024-01-01T24:00", true, 0, "create_xlsx time value is invalid"},
      {"2024-01-01T0830", true, 0, "create_xlsx time value is invalid"},
      {"2024-01-01T08:30:00:01", true, 0, "create_xlsx time values must use HH:MM or HH:MM:SS"},
  };
  for (const Case& c : cases) {
    const auto serial = parse_date_serial(c.text, c.datetime);
    if (*c.error == '\0') {
      ASSERT_TRUE(serial.ok()) << c.text << ": " << serial.error().message;
      EXPECT_DOUBLE_EQ(*serial, c.serial) << c.text;
    } else {
      ASSERT_FALSE(serial.ok()) << c.text;
      EXPECT_EQ(serial.error().message, c.error) << c.text;
    }
  }
}

TEST(WorksheetSpec, ConvertsValuesAndCounts) {
  const auto built = build(R"j([{"name":" Sales ","cells":[
      {"address":"b2","value":null},
      {"address":"A1","value":"2024-01-01"},
      {"address":"A2","value":2.5,"valueType":"NUMBER"},
      {"address":"A3","value":true},
      {"address":"A4","formula":"  ==SUM(A1:A3) "}]}])j");
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built->sheet_names, std::vector<std::string>{"Sales"});
  EXPECT_EQ(built->cell_count, 5u);
  EXPECT_EQ(built->formula_cell_count, 1u);
  const auto& cells = built->sheets[0].cells;
  EXPECT_EQ(cells[0].kind, BuiltValueKind::empty);
  EXPECT_EQ(cells[1].kind, BuiltValueKind::text);  // "auto" never converts strings
  EXPECT_EQ(cells[2].number, 2.5);
  EXPECT_EQ(cells[4].text, "SUM(A1:A3)");
}

TEST(WorksheetStyle, ResolvesPresetsObjectsAndDateFormats) {
  struct Case {
    std::string cell;
    std::uint32_t row;
    std::optional<NumberFormat> value_format;
    std::string error;
  };
  auto resolve = [](const std::string& cell, std::uint32_t row, std::optional<NumberFormat> format) {
    return resolve_cell_style(parse(cell), row, 1, format);
  };
  // Header row without style: the header preset.
  auto style = resolve(R"({})", 0, std::nullopt);
  ASSERT_TRUE(style.ok() && *style);
  EXPECT_TRUE((*style)->bold && (*style)->wrap_text);
  EXPECT_EQ((*style)->font_color, "FFFFFF");
  EXPECT_EQ((*style)->background_color, "1F4E78");
  EXPECT_EQ((*style)->font_name, "Microsoft YaHei");
  EXPECT_EQ((*style)->horizontal_align, HorizontalAlign::center);
  // "plain" clears the header style; "total" layers over it.
  style = resolve(R"({"style":"plain"})", 0, std::nullopt);
  EXPECT_EQ(**style, CellStyleSpec());
  style = resolve(R"({"style":"total"})", 0, std::nullopt);
  EXPECT_EQ((*style)->background_color, "D9EAF7");
  EXPECT_EQ((*style)->font_color, "FFFFFF");
  // No header, no style: not set.
  style = resolve(R"({})", 3, std::nullopt);
  EXPECT_FALSE(*style);
  style = resolve(R"({"style":"HEADER"})", 3, std::nullopt);
  EXPECT_TRUE((*style)->bold);
  style = resolve(R"({"style":{"preset":"title","fontSize":20}})", 3, std::nullopt);
  EXPECT_EQ((*style)->font_size, 20.0f);
  EXPECT_EQ((*style)->font_color, "17365D");
  style = resolve(R"({"style":{"bold":false}})", 0, std::nullopt);
  EXPECT_FALSE((*style)->bold);
  style = resolve(R"({"style":{"fontColor":" ##ff8800 "}})", 3, std::nullopt);
  EXPECT_EQ((*style)->font_color, "FF8800");
  style = resolve(R"({"style":{"numberFormat":"decimal2"}})", 3, NumberFormat::date);
  EXPECT_EQ((*style)->number_format, NumberFormat::decimal2);
  style = resolve(R"({"style":"note"})", 3, NumberFormat::date);
  EXPECT_EQ((*style)->number_format, NumberFormat::date);
  style = resolve(R"({})", 3, NumberFormat::datetime);
  EXPECT_EQ((*style)->number_format, NumberFormat::datetime);
  style = resolve(R"({"style":{"fontName":")" + std::string(100, 'f') + R"(","fontSize":72}})", 3, std::nullopt);
  EXPECT_TRUE(style.ok());

  const std::pair<std::string, std::string> errors[] = {
      {R"({"style":null})", "create_xlsx cell style must be a preset string or JSON object"},
      {R"({"style":"header "})", "create_xlsx style preset must be plain, header, title, total, or note"},
      {R"({"style":{"preset":1}})", "Workspace tool argument `preset` must be a string"},
      {R"({"style":{"numberFormat":"money"}})",
       "create_xlsx numberFormat must be general, integer, decimal2, currency, percent, percent2, date, or datetime"},
      {R"({"style":{"horizontalAlign":"middle"}})", "create_xlsx horizontalAlign must be left, center, or right"},
      {R"({"style":{"italic":"yes"}})", "Workspace tool argument `italic` must be a boolean"},
      {R"({"style":{"fontColor":"fff"}})", "create_xlsx colors must be six hexadecimal RGB digits"},
      {R"({"style":{"backgroundColor":"FF880080"}})", "create_xlsx colors must be six hexadecimal RGB digits"},
      {R"({"style":{"fontName":"   "}})", "create_xlsx fontName is invalid"},
      {R"({"style":{"fontName":")" + std::string(101, 'f') + "\"}}", "create_xlsx fontName is invalid"},
      {R"({"style":{"fontSize":72.5}})", "create_xlsx fontSize must be between 6 and 72"},
      {R"({"style":{"fontSize":5.9}})", "create_xlsx fontSize must be between 6 and 72"},
      {R"({"style":{"fontSize":"12"}})", "create_xlsx fontSize must be between 6 and 72"},
      {R"({"style":{"fontSize":null}})", "create_xlsx fontSize must be between 6 and 72"},
  };
  for (const auto& [cell, error] : errors) {
    const auto resolved = resolve(cell, 3, std::nullopt);
    ASSERT_FALSE(resolved.ok()) << cell;
    EXPECT_EQ(resolved.error().message, error) << cell;
  }
}

TEST(WorksheetStyle, ChecksMergesAndWidths) {
  auto layout = [](const std::string& sheet, const ColumnTextWidths& measured = {}, bool auto_fit = true) {
    return resolve_sheet_layout(parse(sheet), "S", measured, auto_fit);
  };
  const std::string too_many = [] {
    std::string merges = R"({"merges":[)";
    for (int i = 0; i < 201; ++i) merges += (i ? "," : "") + std::string("1");
    return merges + "]}";
  }();
  const std::pair<std::string, std::string> errors[] = {
      {R"({"merges":null})", "create_xlsx worksheet S merges must be an array"},
      {too_many, "create_xlsx worksheet S supports at most 200 merged ranges"},
      {R"({"merges":[1]})", "create_xlsx worksheet S merge entries must be strings"},
      {R"({"merges":["A1:B1","B1:C1"]})", "create_xlsx worksheet S contains overlapping merged ranges"},
      {R"({"merges":["A1"]})", "create_xlsx merged ranges must span more than one cell"},
      {R"({"merges":["A1:A1"]})", "create_xlsx merged ranges must span more than one cell"},
      {R"({"merges":["S!A1:B2"]})", "create_xlsx merge must be an A1 range without a worksheet prefix"},
      {R"({"columnWidths":{}})", "create_xlsx worksheet S columnWidths must be an array"},
      {R"({"columnWidths":[1]})", "create_xlsx worksheet S columnWidths entries must be objects"},
      {R"({"columnWidths":[{"width":5}]})", "create_xlsx worksheet S columnWidths requires column"},
      {R"({"columnWidths":[{"column":1,"width":5}]})", "Workspace tool argument `column` must be a string"},
      {R"({"columnWidths":[{"column":"A1","width":5}]})", "create_xlsx worksheet S has invalid column: A1"},
      {R"({"columnWidths":[{"column":"XFE","width":5}]})", "create_xlsx worksheet S has invalid column: XFE"},
      {R"({"columnWidths":[{"column":"B","width":0.5}]})", "create_xlsx worksheet S column width must be between 1 and 255"},
      {R"({"columnWidths":[{"column":"B","width":256}]})", "create_xlsx worksheet S column width must be between 1 and 255"},
      {R"({"columnWidths":[{"column":"B","width":9},{"column":" b","width":9}]})",
       "create_xlsx worksheet S defines column B more than once"},
  };
  for (const auto& [sheet, error] : errors) {
    const auto resolved = layout(sheet);
    ASSERT_FALSE(resolved.ok()) << sheet;
    EXPECT_EQ(resolved.error().message, error) << sheet;
  }
  ColumnTextWidths measured;
  measure_cell_width(measured, 0, "hello");
  measure_cell_width(measured, 1, std::string(30, 'x'));
  measure_cell_width(measured, 2, "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587");
  measure_cell_width(measured, 3, "ab\nabcdefghijkl");
  auto resolved = layout(R"({"merges":["A1:B1","C1:D1"],"columnWidths":[{"column":"d","width":12.5}]})", measured);
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(resolved->merges.size(), 2u);
  EXPECT_EQ(resolved->column_widths.at(0), 8);
  EXPECT_EQ(resolved->column_widths.at(1), 32);
  EXPECT_EQ(resolved->column_widths.at(2), 40);
  EXPECT_EQ(resolved->column_widths.at(3), 12.5);
  resolved = layout(R"({"columnWidths":[{"column":"D","width":3}]})", measured, false);
  EXPECT_EQ(resolved->column_widths.size(), 1u);
}

// Written with libxlsxwriter, read back by openpyxl and by our own reader.
TEST(XlsxWriter, CreatedWorkbookReadsBackInOpenpyxlAndVerifies) {
  const auto built = build(R"j([
    {"name":"Sales","headerRow":1,"cells":[
      {"address":"A1","value":"Item"},{"address":"B1","value":"Date"},{"address":"C1","value":"Amount"},
      {"address":"A2","value":"Widget"},{"address":"B2","value":"2024-01-01","valueType":"date"},
      {"address":"C2","value":12.5,"style":{"numberFormat":"decimal2","fontColor":"#ff8800"}},
      {"address":"A3","value":"Gadget"},{"address":"B3","value":"2024-01-01T12:00","valueType":"datetime"},
      {"address":"C3","value":7.5},
      {"address":"A4","value":"Total","style":"total"},{"address":"C4","formula":"=SUM(C2:C3)","style":"total"},
      {"address":"A5","value":"Note spanning two cells","style":"note"},{"address":"B5","value":"kept"},
      {"address":"D9","value":null}],
     "merges":["A5:B5"],
     "columnWidths":[{"column":"C","width":14}]},
    {"name":"Costs","cells":[{"address":"A1","value":true},{"address":"B1","formula":"Sales!C4*2"}]}
  ])j");
  ASSERT_TRUE(built.ok()) << built.error().message;
  testing::TempDir dir;
  const auto file = dir.path() / "book.xlsx";
  const Status written = write_xlsx_workbook(*built, file);
  ASSERT_TRUE(written.ok()) << written.error().message;

  const auto run = testing::inspect_workbook_with_openpyxl(file);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value sheets = parse(run.out);
  const json::Value& sales = sheets[0];
  EXPECT_EQ(sales["name"], "Sales");
  EXPECT_EQ(sales["merges"], parse(R"(["A5:B5"])"));
  const json::Value& cells = sales["cells"];
  EXPECT_EQ(cells["A1"]["bold"], true);
  EXPECT_EQ(cells["A1"]["fill"], "FF1F4E78");
  EXPECT_EQ(cells["A1"]["fontColor"], "FFFFFFFF");
  EXPECT_EQ(cells["A1"]["fontName"], "Microsoft YaHei");
  EXPECT_EQ(cells["A1"]["align"], "center");
  EXPECT_EQ(cells["A1"]["wrap"], true);
  EXPECT_EQ(cells["B2"]["value"], "2024-01-01T00:00:00");
  EXPECT_EQ(cells["B2"]["numFmtId"], 14);
  EXPECT_EQ(cells["B3"]["value"], "2024-01-01T12:00:00");
  EXPECT_EQ(cells["B3"]["numFmtId"], 22);
  EXPECT_EQ(cells["C2"]["numFmtId"], 2);
  EXPECT_EQ(cells["C2"]["fontColor"], "FFFF8800");
  EXPECT_EQ(cells["C3"]["value"], 7.5);
  EXPECT_EQ(cells["C3"]["numFmtId"], 0);
  EXPECT_EQ(cells["C4"]["value"], "=SUM(C2:C3)");
  EXPECT_EQ(cells["C4"]["fill"], "FFD9EAF7");
  EXPECT_EQ(cells["A5"]["value"], "Note spanning two cells");
  EXPECT_EQ(cells["A5"]["italic"], true);
  // Column widths: the estimate for A and B, the given 14 for C (openpyxl reads the stored
  // width, which adds the writer's cell padding to the width a spreadsheet shows).
  const json::Value& widths = sales["widths"];
  EXPECT_NEAR(widths["A"].get<double>(), 25 + 0.71, 0.01);
  EXPECT_NEAR(widths["B"].get<double>(), 18 + 0.71, 0.01);
  EXPECT_NEAR(widths["C"].get<double>(), 14 + 0.71, 0.01);
  EXPECT_EQ(sheets[1]["cells"]["A1"]["value"], true);

  const auto report = verify_created_workbook(file, built->sheet_names);
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->dump(),
            R"({"cachedErrorCells":[],"cellCount":16,"formulaCellCount":2,"formulaRecalculated":false,)"
            R"("reopened":true,"sheetCount":2,"sheetNames":["Sales","Costs"],"visualVerification":false})");
  // Merging leaves the values inside the block (openpyxl hides them behind the merge).
  const auto reread = load_xlsx_workbook(file);
  ASSERT_TRUE(reread.ok());
  const XlsxRow& fifth = reread->worksheets[0].rows[4];
  ASSERT_EQ(fifth.cells.size(), 2u);
  EXPECT_EQ(reread->shared_strings.at(fifth.cells[1].shared_index), "kept");
  const auto renamed = verify_created_workbook(file, {"Sales", "costs"});
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error().message, "worksheet names changed after workbook serialization");
  EXPECT_EQ(verify_created_workbook(file, {"Sales"}).error().message,
            "worksheet names changed after workbook serialization");
}

}  // namespace
}  // namespace mirel::xlsx
