// The spreadsheet tools through the real mirel_tool_call program; created workbooks are
// reopened by openpyxl.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "core/xlsx/xlsx_test_fixtures.h"
#include "support/program_run.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

json::Value tool_call(const ToolWorkspace& ws, std::vector<std::string> flags, const std::string& name,
                      const std::string& arguments) {
  flags.insert(flags.begin(), {"--workspace", ws.root().string()});
  flags.push_back(name);
  flags.push_back("-");
  auto run = testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_tool_call", flags, arguments);
  auto answer = json::parse(run.out);
  EXPECT_TRUE(answer.ok()) << run.out << run.err;
  return answer.ok() ? *answer : json::Value();
}

constexpr char kTwoSheets[] = R"j({"path":"reports/pins.xlsx","createParents":true,"sheets":[
  {"name":"Pins","headerRow":1,"cells":[
    {"address":"A1","value":"Pin"},{"address":"B1","value":"Checked"},{"address":"C1","value":"Logged at"},
    {"address":"D1","value":"Current mA"},
    {"address":"A2","value":"PA0 UART TX"},{"address":"B2","value":"2024-01-01","valueType":"date"},
    {"address":"C2","value":"2024-01-01T08:30:00","valueType":"datetime"},{"address":"D2","value":3.5},
    {"address":"A3","value":"PA1 UART RX"},{"address":"B3","value":"2024-01-02","valueType":"date"},
    {"address":"C3","value":"2024-01-02 17:45","valueType":"datetime"},{"address":"D3","value":4.25},
    {"address":"A4","value":"Total","style":"total"},{"address":"D4","formula":"=SUM(D2:D3)","style":"total"},
    {"address":"A6","value":"Measured on the bench board","style":"note"}],
   "merges":["A6:D6"],
   "columnWidths":[{"column":"A","width":24}]},
  {"name":"Summary","cells":[
    {"address":"A1","value":"Pins"},{"address":"B1","formula":"COUNTA(Pins!A2:A3)"},
    {"address":"A2","value":"Average mA"},{"address":"B2","formula":"AVERAGE(Pins!D2:D3)","style":{"numberFormat":"decimal2"}}],
   "autoFitColumns":false,"columnWidths":[{"column":"B","width":12}]}]})j";

TEST(MirelToolCallXlsx, CreatesAVerifiedTwoSheetWorkbookThatOpenpyxlReads) {
  ToolWorkspace ws;
  const json::Value answer = tool_call(ws, {"--agent"}, "create_xlsx", kTwoSheets);
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(answer["summary"], "Workspace tool result: created XLSX reports/pins.xlsx (2 sheets, 19 cells, 3 formulas, verified)");
  EXPECT_EQ(answer["result"]["verification"]["sheetNames"], json::Value::array({"Pins", "Summary"}));
  EXPECT_EQ(answer["result"]["verification"]["formulaCellCount"], 3);

  const auto run = testing::inspect_workbook_with_openpyxl(ws.root() / "reports/pins.xlsx");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value sheets = *json::parse(run.out);
  const json::Value& pins = sheets[0]["cells"];
  EXPECT_EQ(pins["A2"]["value"], "PA0 UART TX");
  EXPECT_EQ(pins["B2"]["value"], "2024-01-01T00:00:00");
  EXPECT_EQ(pins["B2"]["numFmtId"], 14);
  EXPECT_EQ(pins["C2"]["value"], "2024-01-01T08:30:00");
  EXPECT_EQ(pins["C2"]["numFmtId"], 22);
  EXPECT_EQ(pins["C3"]["value"], "2024-01-02T17:45:00");
  EXPECT_EQ(pins["D3"]["value"], 4.25);
  EXPECT_EQ(pins["D4"]["value"], "=SUM(D2:D3)");
  EXPECT_EQ(pins["A1"]["bold"], true);
  EXPECT_EQ(pins["A1"]["fill"], "FF1F4E78");
  EXPECT_EQ(pins["A4"]["fill"], "FFD9EAF7");
  EXPECT_EQ(sheets[0]["merges"], json::Value::array({"A6:D6"}));
  // Explicit 24 for A; estimates for the others ("Current mA": 10 + 2 = 12; dates 10 + 2 = 12,
  // raised to at least 8); openpyxl reads the stored width, the shown one plus 0.71 of padding.
  EXPECT_NEAR(sheets[0]["widths"]["A"].get<double>(), 24.71, 0.01);
  EXPECT_NEAR(sheets[0]["widths"]["B"].get<double>(), 12.71, 0.01);
  EXPECT_NEAR(sheets[0]["widths"]["D"].get<double>(), 12.71, 0.01);
  EXPECT_EQ(sheets[1]["cells"]["B2"]["numFmtId"], 2);
  EXPECT_EQ(sheets[1]["widths"].size(), 1u);

  // Created once; the same call again refuses to overwrite it.
  const json::Value again = tool_call(ws, {"--agent"}, "create_xlsx", kTwoSheets);
  EXPECT_EQ(again["error"], "create_xlsx refuses to overwrite an existing file; choose a new output path");
  const json::Value ask_mode = tool_call(ws, {}, "create_xlsx", kTwoSheets);
  EXPECT_EQ(ask_mode["error"], "create_xlsx is only available in Agent mode");
}

TEST(MirelToolCallXlsx, ReadsOpenpyxlWorkbooksAndRefusesCraftedArchives) {
  ToolWorkspace ws;
  fs::copy_file(testing::xlsx_fixture("tools.xlsx"), ws.root() / "tools.xlsx");
  json::Value answer = tool_call(ws, {}, "read_xlsx", R"({"path":"tools.xlsx","range":"C2:C3"})");
  EXPECT_EQ(answer["summary"], "Workspace tool result: read XLSX tools.xlsx sheet Data range C2:C3 (2 cells)");
  EXPECT_EQ(answer["result"]["output"]["rows"][0]["cells"][0]["value"], "2024-01-01");
  EXPECT_EQ(answer["result"]["output"]["rows"][0]["cells"][0]["type"], "date");
  answer = tool_call(ws, {}, "read_xlsx", R"({"path":"tools.xlsx","query":"B4*2","includeFormulas":true})");
  EXPECT_EQ(answer["result"]["output"]["matches"][0]["cell"]["address"], "D4");

  for (const auto& [file, error] : std::vector<std::pair<std::string, std::string>>{
           {"duplicate_case.xlsx", "XLSX archive contains duplicate entry paths"},
           {"over_total_limit.xlsx", "XLSX archive expands beyond the 256 MiB limit"},
           {"entities.xlsx", "Unable to parse XLSX workbook: xl/workbook.xml: XML entity declarations are not allowed"},
       }) {
    fs::copy_file(testing::xlsx_fixture(file), ws.root() / file);
    answer = tool_call(ws, {}, "read_xlsx", R"({"path":")" + file + R"("})");
    EXPECT_EQ(answer["error"], error) << file;
  }
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json::Value package_entries(const fs::path& file) {
  const auto run = testing::run_python(testing::xlsx_script("inspect_package.py"), {file.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return *json::parse(run.out);
}

constexpr char kReportEdit[] = R"j({"path":"report.xlsx","sheets":[{"sheetName":"Data",
  "cells":[{"address":"B3","value":25},{"address":"D3","value":7.5},{"address":"F3","value":"new"},
           {"address":"B12","formula":"SUM(B2:B4)"}],
  "appendRows":[["Checked",true]],"mergeCells":["C13:D13"]}]})j";

TEST(MirelToolCallXlsx, EditsAnOpenpyxlReportBesideItself) {
  ToolWorkspace ws;
  const fs::path source = ws.root() / "report.xlsx";
  fs::copy_file(testing::xlsx_edit_fixture("report.xlsx"), source);
  const std::string source_bytes = read_bytes(source);
  const json::Value answer = tool_call(ws, {"--agent"}, "edit_xlsx", kReportEdit);
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(answer["summary"],
            "Workspace tool result: modified XLSX report.xlsx -> report_modified.xlsx (1 sheets, 6 cells, 1 formulas, "
            "1 rows appended, 0 columns appended, 1 merges added, 0 merges removed, source preserved, verified)");
  const fs::path edited = ws.root() / "report_modified.xlsx";
  EXPECT_EQ(read_bytes(source), source_bytes);

  const json::Value before = package_entries(source);
  const json::Value after = package_entries(edited);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string name = before[i]["name"];
    if (name == "xl/worksheets/sheet1.xml") continue;
    EXPECT_EQ(after[i], before[i]) << name;
    EXPECT_EQ(testing::unzip_entry(edited, name), testing::unzip_entry(source, name)) << name;
  }
  const json::Value sheets = *json::parse(testing::inspect_workbook_with_openpyxl(edited).out);
  const json::Value& data = sheets[0]["cells"];
  EXPECT_EQ(data["B3"]["value"], 25);
  EXPECT_EQ(data["B3"]["italic"], true);
  EXPECT_EQ(data["D3"]["value"], 7.5);
  EXPECT_EQ(data["D4"]["value"], "=B4*2");
  EXPECT_EQ(data["F3"]["value"], "new");
  EXPECT_EQ(data["B12"]["value"], "=SUM(B2:B4)");
  EXPECT_EQ(data["A13"]["value"], "Checked");
  EXPECT_EQ(data["B13"]["value"], true);
  EXPECT_EQ(sheets[0]["merges"], json::Value::array({"A6:B6", "C13:D13"}));
  EXPECT_EQ(sheets[1]["cells"]["A1"]["value"], "Second sheet");
  EXPECT_NE(testing::unzip_entry(edited, "xl/worksheets/sheet1.xml").find(R"(<dimension ref="A1:F13"/>)"),
            std::string::npos);

  const json::Value second = tool_call(ws, {"--agent"}, "edit_xlsx", kReportEdit);
  EXPECT_EQ(second["result"]["path"], "report_modified_2.xlsx");
  EXPECT_EQ(read_bytes(source), source_bytes);

  const json::Value own = tool_call(ws, {"--agent"}, "edit_xlsx",
                                    R"({"path":"report.xlsx","outputPath":"report.xlsx","sheets":[{"sheetIndex":1,"cells":[{"address":"A1","value":1}]}]})");
  EXPECT_EQ(own["error"], "edit_xlsx refuses to overwrite the source workbook");
  std::string groups;
  for (int i = 0; i < 21; ++i) groups += std::string(i ? "," : "") + R"({"sheetIndex":1,"cells":[{"address":"A1","value":1}]})";
  EXPECT_EQ(tool_call(ws, {"--agent"}, "edit_xlsx", R"({"path":"report.xlsx","sheets":[)" + groups + "]}")["error"],
            "edit_xlsx supports at most 20 worksheet edit groups");
  EXPECT_EQ(tool_call(ws, {"--agent"}, "edit_xlsx", R"({"path":"report.xlsx","sheets":[]})")["error"],
            "edit_xlsx sheets cannot be empty");
  ws.write("huge.xlsx", std::string(52428801, 'x'));
  EXPECT_EQ(tool_call(ws, {"--agent"}, "edit_xlsx", R"({"path":"huge.xlsx","sheets":[{"cells":[]}]})")["error"],
            "XLSX file exceeds the 50 MiB Agent edit limit");
  EXPECT_EQ(tool_call(ws, {}, "edit_xlsx", kReportEdit)["error"], "edit_xlsx is only available in Agent mode");
}

}  // namespace
}  // namespace mirel
