// edit_xlsx against real workspaces, with workbooks made by openpyxl: untouched parts stay
// byte-identical, edited ones are reread by openpyxl, refusals leave no file behind.

#include "agent/tools/spreadsheet_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "agent/tools/tool_workspace.h"
#include "core/agent_config/config_io.h"
#include "core/json/reader.h"
#include "core/xlsx/xlsx_package_rewrite.h"
#include "core/xlsx/xlsx_test_fixtures.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

json::Value parse(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text.substr(0, 300);
  return value.ok() ? *value : json::Value();
}

std::string read_bytes(const fs::path& path) { return *agent_config::read_file_bytes(path); }

json::Value package_entries(const fs::path& file) {
  const auto run = testing::run_python(testing::xlsx_script("inspect_package.py"), {file.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return parse(run.out);
}

json::Value openpyxl_sheets(const fs::path& file) {
  const auto run = testing::inspect_workbook_with_openpyxl(file);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return parse(run.out);
}

std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class EditXlsxTool : public ::testing::Test {
 protected:
  EditXlsxTool() {
    ws_.context.agent_mode = true;
    for (const char* name : {"report.xlsx", "prefixed.xlsx", "empty.xlsx", "nosheetdata.xlsx"})
      fs::copy_file(testing::xlsx_edit_fixture(name), ws_.root() / name);
  }

  ToolResult edit(const std::string& arguments, const std::function<bool()>& cancelled = nullptr) {
    return run_edit_xlsx(ws_.context, parse(arguments), cancelled);
  }
  WorkspaceToolOutput output(const std::string& arguments) {
    auto result = edit(arguments);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : WorkspaceToolOutput{};
  }
  std::string error(const std::string& arguments) {
    auto result = edit(arguments);
    return result.ok() ? "no error" : result.error().message;
  }

  ToolWorkspace ws_;
};

constexpr char kReportEdit[] = R"({"path":"report.xlsx","sheets":[{"sheetName":"data","cells":[
    {"address":"B3","value":25},{"address":"D3","value":99},{"address":"A2","value":"  Item one "},
    {"address":"C2","formula":"=B2+1"},{"address":"C4","value":true}],
    "appendRows":[["Total",60]],"mergeCells":["A14:B14"]},
  {"sheetIndex":2,"cells":[{"address":"B1","value":null},{"address":"A1","value":"Renamed"}]}]})";

TEST_F(EditXlsxTool, WritesABesideFileWhoseUntouchedPartsAreByteIdentical) {
  const fs::path source = ws_.root() / "report.xlsx";
  const std::string source_bytes = read_bytes(source);
  const WorkspaceToolOutput first = output(kReportEdit);
  EXPECT_EQ(first.summary,
            "Workspace tool result: modified XLSX report.xlsx -> report_modified.xlsx (2 sheets, 9 cells, 1 formulas, "
            "1 rows appended, 0 columns appended, 1 merges added, 0 merges removed, source preserved, verified)");
  const json::Value& result = first.result;
  EXPECT_EQ(result["sourcePath"], "report.xlsx");
  EXPECT_EQ(result["path"], "report_modified.xlsx");
  EXPECT_EQ(result["sheetCount"], 2);
  EXPECT_EQ(result["editedSheetCount"], 2);
  EXPECT_EQ(result["verification"]["unmodifiedPackagePartsPreserved"], true);
  EXPECT_EQ(result["verification"]["formulaRecalculated"], false);
  const fs::path edited = ws_.root() / "report_modified.xlsx";
  EXPECT_EQ(result["size"], fs::file_size(edited));
  EXPECT_EQ(read_bytes(source), source_bytes);

  // Same entries in the same order; untouched ones with the same method, compressed bytes and CRC.
  const json::Value before = package_entries(source);
  const json::Value after = package_entries(edited);
  ASSERT_EQ(before.size(), after.size());
  const std::set<std::string> rewritten = {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string name = before[i]["name"];
    EXPECT_EQ(after[i]["name"], name);
    EXPECT_EQ(after[i]["method"], before[i]["method"]) << name;
    if (rewritten.count(name)) continue;
    EXPECT_EQ(after[i], before[i]) << name;
    EXPECT_EQ(testing::unzip_entry(edited, name), testing::unzip_entry(source, name)) << name;
  }

  const json::Value sheets = openpyxl_sheets(edited);
  const json::Value& data = sheets[0]["cells"];
  EXPECT_EQ(data["B3"]["value"], 25);
  EXPECT_EQ(data["B3"]["italic"], true);  // the replaced cell keeps its style
  EXPECT_EQ(data["B1"]["bold"], true);
  EXPECT_EQ(data["D3"]["value"], 99);
  EXPECT_EQ(data["D2"]["value"], "=B2*2");
  EXPECT_EQ(data["D4"]["value"], "=B4*2");  // the rest of the shared block still follows its master
  EXPECT_EQ(data["A2"]["value"], "  Item one ");
  EXPECT_EQ(data["C2"]["value"], "=B2+1");
  EXPECT_EQ(data["C4"]["value"], true);
  EXPECT_EQ(data["A11"]["value"], "Total");
  EXPECT_EQ(data["B11"]["value"], 60);
  EXPECT_EQ(sheets[0]["merges"], json::Value::array({"A14:B14", "A6:B6"}));
  EXPECT_EQ(sheets[1]["cells"]["A1"]["value"], "Renamed");
  const std::string sheet_xml = testing::unzip_entry(edited, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet_xml.find(R"(<dimension ref="A1:D14"/>)"), std::string::npos) << sheet_xml;
  EXPECT_NE(sheet_xml.find(R"(<row r="8" ht="30" customHeight="1"/>)"), std::string::npos);

  // A second run picks the next free name; the first output is left alone.
  const std::string first_bytes = read_bytes(edited);
  EXPECT_EQ(output(kReportEdit).result["path"], "report_modified_2.xlsx");
  EXPECT_EQ(read_bytes(edited), first_bytes);
  EXPECT_EQ(output(R"({"path":"report.xlsx","outputPath":"   ","sheets":[{"sheetIndex":1,"cells":[{"address":"A1","value":1}]}]})")
                .result["path"],
            "report_modified_3.xlsx");
}

TEST_F(EditXlsxTool, DimensionGrowsOverPlannedCells) {
  output(R"({"path":"report.xlsx","outputPath":"out/dim.xlsx","createParents":true,
            "sheets":[{"sheetName":"Data","cells":[{"address":"B12","value":1},{"address":"F3","value":2}]}]})");
  EXPECT_NE(testing::unzip_entry(ws_.root() / "out/dim.xlsx", "xl/worksheets/sheet1.xml").find(R"(<dimension ref="A1:F12"/>)"),
            std::string::npos);
}

TEST_F(EditXlsxTool, ReplacingASharedFormulaMasterKeepsTheRestOfItsBlock) {
  output(R"({"path":"report.xlsx","sheets":[{"sheetName":"Data","cells":[{"address":"D2","value":1}]}]})");
  const json::Value data = openpyxl_sheets(ws_.root() / "report_modified.xlsx")[0]["cells"];
  EXPECT_EQ(data["D2"]["value"], 1);
  EXPECT_EQ(data["D3"]["value"], "=B3*2");
  EXPECT_EQ(data["D4"]["value"], "=B4*2");
}

TEST_F(EditXlsxTool, PrefixedAndEmptyWorksheets) {
  output(R"({"path":"prefixed.xlsx","sheets":[{"cells":[{"address":"B2","value":"SPI"}],"appendRows":[["PA2",4]],
            "unmergeCells":["A5:B5"],"mergeCells":["A6:B6"]}]})");
  const json::Value pins = openpyxl_sheets(ws_.root() / "prefixed_modified.xlsx")[0];
  EXPECT_EQ(pins["cells"]["B2"]["value"], "SPI");
  EXPECT_EQ(pins["cells"]["A4"]["value"], "PA2");
  EXPECT_EQ(pins["cells"]["B4"]["value"], 4);
  EXPECT_EQ(pins["merges"], json::Value::array({"A6:B6"}));
  const std::string xml = testing::unzip_entry(ws_.root() / "prefixed_modified.xlsx", "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find(R"(<x:c r="B2" t="inlineStr"><x:is><x:t>SPI</x:t></x:is></x:c>)"), std::string::npos) << xml;

  output(R"({"path":"empty.xlsx","sheets":[{"appendRows":[["a","b"]],"appendColumns":[["c"]]}]})");
  const json::Value blank = openpyxl_sheets(ws_.root() / "empty_modified.xlsx")[0]["cells"];
  EXPECT_EQ(blank["A1"]["value"], "a");
  EXPECT_EQ(blank["B1"]["value"], "b");
  EXPECT_EQ(blank["C1"]["value"], "c");
}

TEST_F(EditXlsxTool, RefusalsComeBeforeAnyFileIsWritten) {
  const std::string one_cell = R"("sheets":[{"sheetIndex":1,"cells":[{"address":"A1","value":1}]}])";
  std::string groups = "[";
  for (int i = 0; i < 21; ++i) groups += std::string(i ? "," : "") + R"({"sheetIndex":1,"cells":[{"address":"A1","value":1}]})";
  groups += "]";
  ws_.write("big.xlsx", std::string(52428801, 'x'));
  fs::create_directories(ws_.root() / "folder.xlsx");
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "Workspace tool arguments must be a JSON object"},
      {"{}", "edit_xlsx requires a path"},
      {R"({"path":"report.xlsx","outputPath":5})", "Workspace tool argument `outputPath` must be a string"},
      {R"({"path":"report.xlsx","createParents":"yes"})", "Workspace tool argument `createParents` must be a boolean"},
      {R"({"path":"report.xlsx"})", "edit_xlsx requires a sheets array"},
      {R"({"path":"report.xlsx","sheets":[]})", "edit_xlsx sheets cannot be empty"},
      {R"({"path":"report.xlsx","sheets":)" + groups + "}", "edit_xlsx supports at most 20 worksheet edit groups"},
      {R"({"path":"notes.txt",)" + one_cell + "}", "edit_xlsx target is not an XLSX file"},
      {R"({"path":"big.xlsx",)" + one_cell + "}", "XLSX file exceeds the 50 MiB Agent edit limit"},
      {R"({"path":"folder.xlsx",)" + one_cell + "}", "edit_xlsx source is not a file"},
      {R"({"path":"report.xlsx","outputPath":"report.xlsx",)" + one_cell + "}",
       "edit_xlsx refuses to overwrite the source workbook"},
      {R"({"path":"report.xlsx","outputPath":"Report.xlsx",)" + one_cell + "}", "no error"},
      {R"({"path":"report.xlsx","outputPath":"prefixed.xlsx",)" + one_cell + "}",
       "edit_xlsx refuses to overwrite an existing output file; choose a new outputPath"},
      {R"({"path":"report.xlsx","outputPath":"copy.csv",)" + one_cell + "}", "edit_xlsx target is not an XLSX file"},
      {R"({"path":"report.xlsx","outputPath":"missing/copy.xlsx",)" + one_cell + "}",
       "edit_xlsx parent directory does not exist: missing. Retry with createParents=true only when the requested "
       "output path is intentional"},
      {R"({"path":"nosheetdata.xlsx",)" + one_cell + "}",
       "XLSX worksheet XML does not contain a writable sheetData element"},
  };
  ws_.write("notes.txt", "x");
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(error(arguments), expected) << arguments;
  EXPECT_TRUE(fs::exists(ws_.root() / "Report.xlsx"));
  fs::remove(ws_.root() / "Report.xlsx");
  EXPECT_EQ(folder_names(ws_.root()), (std::set<std::string>{"big.xlsx", "empty.xlsx", "folder.xlsx", "nosheetdata.xlsx",
                                                             "notes.txt", "prefixed.xlsx", "report.xlsx"}));
  ws_.context.agent_mode = false;
  EXPECT_EQ(error(R"({"path":"report.xlsx",)" + one_cell + "}"), "edit_xlsx is only available in Agent mode");
}

TEST_F(EditXlsxTool, ApprovalAndCancellationLeaveNothingBehind) {
  const std::string arguments = R"({"path":"report.xlsx","sheets":[{"sheetIndex":1,"cells":[{"address":"A1","value":1}]}]})";
  ws_.context.file_access_mode = FileAccessMode::strict_approval;
  const std::set<std::string> before = folder_names(ws_.root());
  EXPECT_NE(error(arguments), "no error");
  ws_.context.file_access_mode = FileAccessMode::workspace_limited;
  // Polls: before reading, the group, the cell, after the approval, then one per archive entry
  // (17), then before the move.
  for (int cancel_at : {1, 3, 4, 5, 12, 22}) {
    int polls = 0;
    auto result = edit(arguments, [&] { return ++polls >= cancel_at; });
    ASSERT_FALSE(result.ok()) << cancel_at;
    EXPECT_EQ(result.error().message, "AI generation cancelled") << cancel_at;
    EXPECT_EQ(folder_names(ws_.root()), before) << cancel_at;
  }
  int polls = 0;
  EXPECT_TRUE(edit(arguments, [&] { return ++polls > 22; }).ok());
}

TEST_F(EditXlsxTool, VerificationNamesWhatDidNotSurvive) {
  auto workbook = xlsx::load_xlsx_workbook(ws_.root() / "report.xlsx");
  ASSERT_TRUE(workbook.ok());
  auto plan_with = [](std::string address, xlsx::XlsxEditValue value) {
    xlsx::WorksheetEditPlan plan;
    plan.sheet_name = "Data";
    const auto position = *xlsx::parse_cell_reference(address);
    plan.cells.emplace(std::make_pair(position.row, position.column), xlsx::PlannedCell{std::move(value), position});
    return plan;
  };
  const fs::path file = ws_.root() / "report.xlsx";
  auto verify = [&](const std::vector<xlsx::WorksheetEditPlan>& plans) {
    auto result = xlsx::verify_edited_workbook(file, workbook->worksheets, plans);
    return result.ok() ? std::string("verified") : result.error().message;
  };
  EXPECT_EQ(verify({plan_with("B2", xlsx::XlsxEditValue{10.0})}), "verified");
  EXPECT_EQ(verify({plan_with("B2", xlsx::XlsxEditValue{10.000001})}), "Edited cell value did not survive reopen: Data!B2");
  EXPECT_EQ(verify({plan_with("Z99", xlsx::XlsxEditValue{1.0})}), "Edited cell is missing after reopen: Data!Z99");
  EXPECT_EQ(verify({plan_with("D3", xlsx::XlsxEditValue{xlsx::XlsxEditValue::Formula{"B3*2"}})}), "verified");
  xlsx::WorksheetEditPlan merges = plan_with("B2", xlsx::XlsxEditValue{10.0});
  merges.merges = std::vector<xlsx::CellRange>{{0, 0, 0, 1}};
  EXPECT_EQ(verify({merges}), "Merged cell ranges did not survive reopen: Data");
  auto fewer = workbook->worksheets;
  fewer.pop_back();
  EXPECT_EQ(xlsx::verify_edited_workbook(file, fewer, {}).error().message, "worksheet count changed during XLSX editing");
  std::swap(fewer, workbook->worksheets);
  fewer[1].name = "Other";
  EXPECT_EQ(xlsx::verify_edited_workbook(file, fewer, {}).error().message,
            "worksheet names or ordering changed during XLSX editing");
}

}  // namespace
}  // namespace mirel::agent::tools
