// read_xlsx and create_xlsx against real workspaces, with workbooks made by openpyxl.

#include "agent/tools/spreadsheet.h"
#include "agent/tools/spreadsheet_create.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/reader.h"
#include "core/xlsx/worksheet_spec.h"
#include "core/xlsx/xlsx_test_fixtures.h"
#include "core/xlsx/xlsx_writer.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

json::Value parse(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

class ReadXlsxTool : public ::testing::Test {
 protected:
  ReadXlsxTool() { fs::copy_file(testing::xlsx_fixture("tools.xlsx"), ws_.root() / "tools.xlsx"); }

  ToolResult read(const std::string& arguments, const std::function<bool()>& cancelled = nullptr) {
    return run_read_xlsx(ws_.context, parse(arguments), cancelled);
  }
  json::Value output(const std::string& arguments) {
    auto result = read(arguments);
    EXPECT_TRUE(result.ok()) << arguments << ": " << (result.ok() ? "" : result.error().message);
    return result.ok() ? result->result["output"] : json::Value();
  }
  std::string error(const std::string& arguments) {
    auto result = read(arguments);
    return result.ok() ? "no error" : result.error().message;
  }

  ToolWorkspace ws_;
};

TEST_F(ReadXlsxTool, RefusesBadArgumentsInOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "Workspace tool arguments must be a JSON object"},
      {"{}", "read_xlsx requires a path"},
      {R"({"path":null})", "read_xlsx requires a path"},
      {R"({"path":"tools.xlsx","sheetName":5})", "Workspace tool argument `sheetName` must be a string"},
      {R"({"path":"tools.xlsx","sheetIndex":-1})", "Workspace tool argument `sheetIndex` must be a positive integer"},
      {R"({"path":"tools.xlsx","sheetIndex":1.5})", "Workspace tool argument `sheetIndex` must be a positive integer"},
      {R"({"path":"tools.xlsx","sheetName":"Data","sheetIndex":0})",
       "read_xlsx accepts either sheetName or sheetIndex, not both"},
      {R"({"path":"tools.xlsx","sheetIndex":0})", "read_xlsx sheetIndex must be at least 1"},
      {R"({"path":"tools.xlsx","range":"Data!A1"})", "read_xlsx range must be an A1 range without a worksheet prefix"},
      {R"({"path":"tools.xlsx","range":"B2:A1"})", "read_xlsx range is outside the valid XLSX grid"},
      {R"({"path":"tools.xlsx","query":")" + std::string(1001, 'q') + "\"}", "read_xlsx query exceeds 1000 characters"},
      {R"({"path":"tools.xlsx","includeFormulas":"yes"})", "Workspace tool argument `includeFormulas` must be a boolean"},
      {R"({"path":"tools.xlsx","maxRows":"2"})", "Workspace tool argument `maxRows` must be a positive integer"},
      {R"({"path":"tools.xlsx","sheetName":"Nope"})", "XLSX worksheet was not found: Nope"},
      {R"({"path":"tools.xlsx","sheetIndex":5})", "read_xlsx sheetIndex 5 exceeds the worksheet count 4"},
      {R"({"path":"missing.xlsx"})", "Workspace path does not exist: missing.xlsx"},
  };
  for (const auto& [arguments, message] : cases) EXPECT_EQ(error(arguments), message) << arguments;
}

TEST_F(ReadXlsxTool, RangeModeWindowsAndTruncation) {
  json::Value out = output(R"({"path":"tools.xlsx","sheetName":"wide"})");
  EXPECT_EQ(out["requestedRange"], "B2:Z300");
  EXPECT_EQ(out["returnedRange"], "B2:U51");
  EXPECT_EQ(out["rangeTruncated"], true);
  EXPECT_EQ(out["truncated"], true);
  EXPECT_EQ(out["returnedCells"], 50 * 20);
  EXPECT_EQ(out["rows"][0]["row"], 2);

  out = output(R"({"path":"tools.xlsx","sheetIndex":3,"range":"C3"})");
  EXPECT_EQ(out["returnedRange"], "C3");
  EXPECT_EQ(out["rangeTruncated"], false);
  EXPECT_EQ(out["rows"][0]["cells"][0]["value"], 303.0);

  out = output(R"({"path":"tools.xlsx","sheetIndex":3,"range":"B2:C61","maxRows":0})");
  EXPECT_EQ(out["returnedRange"], "B2:C2");
  EXPECT_EQ(out["rangeTruncated"], true);

  // The 2001st cell inside the window stops the walk; exactly 2000 do not.
  out = output(R"({"path":"tools.xlsx","sheetIndex":3,"range":"B2:Z201","maxRows":200,"maxColumns":50})");
  EXPECT_EQ(out["returnedCells"], 2000);
  EXPECT_EQ(out["contentTruncated"], true);
  out = output(R"({"path":"tools.xlsx","sheetIndex":3,"range":"B2:Z81","maxRows":200,"maxColumns":50})");
  EXPECT_EQ(out["returnedCells"], 2000);
  EXPECT_EQ(out["contentTruncated"], false);
  EXPECT_EQ(out["truncated"], false);

  // Sheet selection: ASCII case, blank names count as absent.
  out = output(R"({"path":"tools.xlsx","sheetName":"  data ","range":"C2:C4"})");
  EXPECT_EQ(out["sheetName"], "Data");
  EXPECT_EQ(out["rows"][0]["cells"][0]["value"], "2024-01-01");
  EXPECT_EQ(out["rows"][1]["cells"][0]["value"], "2024-01-01 12:00:00");
  out = output(R"({"path":"tools.xlsx","sheetName":"   ","sheetIndex":2})");
  EXPECT_EQ(out["sheetName"], "Hidden");

  // Dependent cells of a shared formula show their own formulas.
  out = output(R"({"path":"tools.xlsx","range":"D2:D4","includeFormulas":true})");
  EXPECT_EQ(out["rows"][1]["cells"][0]["formula"], "B3*2");
  EXPECT_EQ(out["rows"][2]["cells"][0]["formula"], "B4*2");
}

TEST_F(ReadXlsxTool, EmptySheetAndSummaryLines) {
  auto result = read(R"({"path":"tools.xlsx","sheetIndex":4})");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->summary, "Workspace tool result: read XLSX tools.xlsx sheet Empty range empty (0 cells)");
  EXPECT_EQ(result->result["output"].dump(),
            R"({"mode":"range","requestedRange":null,"returnedCells":0,"returnedRange":null,"rows":[],)"
            R"("sheetIndex":4,"sheetName":"Empty","truncated":false})");
  EXPECT_EQ(result->result["sheetCount"], 4);
  EXPECT_EQ(result->result["kind"], "xlsx");
  EXPECT_EQ(result->result["path"], "tools.xlsx");
  EXPECT_EQ(result->result["external"], false);
  result = read(R"({"path":"tools.xlsx","sheetIndex":3})");
  EXPECT_EQ(result->summary, "Workspace tool result: read XLSX tools.xlsx sheet Wide range B2:U51 (1000 cells, truncated)");
}

TEST_F(ReadXlsxTool, QueryModeMatchesTextsAndFormulas) {
  auto result = read(R"({"path":"tools.xlsx","query":"total amount"})");
  ASSERT_TRUE(result.ok());
  json::Value out = result->result["output"];
  ASSERT_EQ(out["matches"].size(), 1u);
  EXPECT_EQ(out["matches"][0]["cell"]["address"], "A5");
  EXPECT_EQ(out["sheetIndex"], nullptr);
  EXPECT_EQ(out["sheetName"], nullptr);
  EXPECT_EQ(out["truncated"], false);
  EXPECT_EQ(result->summary, "Workspace tool result: searched XLSX tools.xlsx for \"total amount\" (1 matches)");

  // Every worksheet is searched, hidden ones too; a range restricts the search to the first.
  out = output(R"({"path":"tools.xlsx","query":"SECRET"})");
  ASSERT_EQ(out["matches"].size(), 1u);
  EXPECT_EQ(out["matches"][0]["sheetName"], "Hidden");
  out = output(R"({"path":"tools.xlsx","query":"secret","range":"A1:Z10"})");
  EXPECT_EQ(out["matches"].size(), 0u);
  EXPECT_EQ(out["sheetIndex"], 1);
  EXPECT_EQ(out["range"], "A1:Z10");

  out = output(R"({"path":"tools.xlsx","query":"item","maxMatches":1})");
  EXPECT_EQ(out["matches"].size(), 1u);
  EXPECT_EQ(out["truncated"], true);
  out = output(R"({"path":"tools.xlsx","query":"item 2"})");
  EXPECT_EQ(out["matches"].size(), 1u);
  EXPECT_EQ(out["truncated"], false);

  // A formula text is searched only on request.
  EXPECT_EQ(output(R"({"path":"tools.xlsx","query":"b3*2"})")["matches"].size(), 0u);
  out = output(R"({"path":"tools.xlsx","query":"b3*2","includeFormulas":true})");
  ASSERT_EQ(out["matches"].size(), 1u);
  EXPECT_EQ(out["matches"][0]["cell"]["address"], "D3");
  EXPECT_EQ(out["matches"][0]["cell"]["formula"], "B3*2");

  // Dates are searched as shown.
  out = output(R"({"path":"tools.xlsx","query":"2024-01-01 12"})");
  ASSERT_EQ(out["matches"].size(), 1u);
  EXPECT_EQ(out["matches"][0]["cell"]["address"], "C3");

  EXPECT_EQ(output(R"({"path":"tools.xlsx","query":"   "})")["mode"], "range");
}

TEST_F(ReadXlsxTool, RefusesTargetsThatAreNoWorkbook) {
  fs::create_directories(ws_.root() / "book.xlsx");
  EXPECT_EQ(error(R"({"path":"book.xlsx"})"), "read_xlsx target is not a file");
  ws_.write("notes.txt", "x");
  EXPECT_EQ(error(R"({"path":"notes.txt"})"), "read_xlsx target is not an XLSX file");
  for (const char* name : {"legacy.xlsx", "document.xlsx", "too_many.xlsx", "encrypted.xlsx", "parent_path.xlsx"})
    fs::copy_file(testing::xlsx_fixture(name), ws_.root() / name);
  EXPECT_EQ(error(R"({"path":"legacy.xlsx"})"), "XLSX file signature is not a ZIP container");
  EXPECT_EQ(error(R"({"path":"document.xlsx"})"), "XLSX file signature is not a ZIP container");
  EXPECT_EQ(error(R"({"path":"too_many.xlsx"})"), "XLSX archive has too many entries (4001 > 4000)");
  EXPECT_EQ(error(R"({"path":"encrypted.xlsx"})"), "Encrypted XLSX workbooks are not supported");
  EXPECT_EQ(error(R"({"path":"parent_path.xlsx"})"), "XLSX archive contains an unsafe entry path");
  // The size limit: exactly 50 MiB is read (and then refused as no ZIP), one byte more is not.
  const fs::path big = ws_.write("big.xlsx", "");
  fs::resize_file(big, 52428800);
  EXPECT_EQ(error(R"({"path":"big.xlsx"})"), "XLSX file signature is not a ZIP container");
  fs::resize_file(big, 52428801);
  EXPECT_EQ(error(R"({"path":"big.xlsx"})"), "XLSX file exceeds the 50 MiB Agent read limit");
}

TEST_F(ReadXlsxTool, StopsWhenTheTurnIsCancelled) {
  int polls = 0;
  auto result = read(R"({"path":"tools.xlsx","query":"x"})", [&] { return ++polls > 3; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "AI generation cancelled");
}

class CreateXlsxTool : public ::testing::Test {
 protected:
  CreateXlsxTool() { ws_.context.agent_mode = true; }
  ToolResult create(const std::string& arguments, const std::function<bool()>& cancelled = nullptr) {
    return run_create_xlsx(ws_.context, parse(arguments), cancelled);
  }
  std::string error(const std::string& arguments) {
    auto result = create(arguments);
    return result.ok() ? "no error" : result.error().message;
  }
  static std::string with_path(const std::string& path, const std::string& extra = "") {
    return R"({"path":")" + path + R"(",)" + extra + R"("sheets":[{"name":"S","cells":[{"address":"A1","value":1}]}]})";
  }
  ToolWorkspace ws_;
};

TEST_F(CreateXlsxTool, RefusesBadRequestsBeforeTouchingTheDisk) {
  const std::string twenty_one = [] {
    std::string sheets;
    for (int i = 0; i < 21; ++i) sheets += (i ? "," : "") + std::string("{}");
    return R"({"path":"a.xlsx","sheets":[)" + sheets + "]}";
  }();
  ws_.write("exists.xlsx", "keep");
  fs::create_directories(ws_.root() / "folder.xlsx");
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "Workspace tool arguments must be a JSON object"},
      {"{}", "create_xlsx requires a path"},
      {R"({"path":"a.xlsx","createParents":"yes"})", "Workspace tool argument `createParents` must be a boolean"},
      {R"({"path":"a.xlsx"})", "create_xlsx requires a sheets array"},
      {R"({"path":"a.xlsx","sheets":{}})", "create_xlsx requires a sheets array"},
      {R"({"path":"a.xlsx","sheets":[]})", "create_xlsx sheets cannot be empty"},
      {twenty_one, "create_xlsx supports at most 20 worksheets"},
      // A schema error of the third sheet wins over a wrong path.
      {R"({"path":"a.txt","sheets":[{"name":"A","cells":[{"address":"A1","value":1}]},)"
       R"({"name":"B","cells":[{"address":"A1","value":1}]},{"name":"C","cells":[]}]})",
       "create_xlsx worksheet C cells cannot be empty"},
      {with_path("a.txt"), "create_xlsx target is not an XLSX file"},
      {with_path("report.xls"), "create_xlsx target is not an XLSX file"},
      {with_path("exists.xlsx"), "create_xlsx refuses to overwrite an existing file; choose a new output path"},
      {with_path("folder.xlsx"), "create_xlsx target is a directory"},
      {with_path("new/deeper/a.xlsx"), "create_xlsx parent directory does not exist: new/deeper. Retry with "
                                       "createParents=true only when the requested path is intentional"},
      {with_path("node_modules/a.xlsx", R"("createParents":true,)"),
       "Workspace tool access to ignored directories is not allowed"},
  };
  for (const auto& [arguments, message] : cases) EXPECT_EQ(error(arguments), message) << arguments;
  EXPECT_EQ(testing::read_whole_file(ws_.root() / "exists.xlsx"), "keep");
  EXPECT_FALSE(fs::exists(ws_.root() / "new"));

  ws_.context.agent_mode = false;
  EXPECT_EQ(error("[]"), "create_xlsx is only available in Agent mode");
}

TEST_F(CreateXlsxTool, CreatesParentsAndAsksInStrictApprovalMode) {
  auto created = create(with_path("reports/Q1.XLSX", R"("createParents":true,)"));
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_EQ(created->summary, "Workspace tool result: created XLSX reports/Q1.XLSX (1 sheets, 1 cells, 0 formulas, verified)");
  EXPECT_EQ(created->result["created"], true);
  EXPECT_EQ(created->result["size"], fs::file_size(ws_.root() / "reports/Q1.XLSX"));

  ws_.context.file_access_mode = FileAccessMode::strict_approval;
  const std::string arguments = with_path("b.xlsx");
  const std::string pending = error(arguments);
  EXPECT_EQ(pending.rfind(std::string(kExternalFileAccessMarker), 0), 0u) << pending;
  EXPECT_FALSE(fs::exists(ws_.root() / "b.xlsx"));
  ws_.context.approved_entries.push_back(file_change_approval_key("create_xlsx", parse(arguments)));
  EXPECT_TRUE(create(arguments).ok());
  EXPECT_TRUE(fs::exists(ws_.root() / "b.xlsx"));
}

TEST_F(CreateXlsxTool, CancelledCallsLeaveNoFile) {
  int polls = 0;
  auto result = create(with_path("c.xlsx"), [&] { return ++polls > 4; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "AI generation cancelled");
  EXPECT_EQ(std::distance(fs::directory_iterator(ws_.root()), fs::directory_iterator()), 0);
}

// A file that appears at the target after the checks is never replaced.
TEST(XlsxOutput, TheFinalMoveNeverReplacesAFile) {
  auto build = xlsx::write_xlsx_worksheet(parse(R"([{"name":"S","cells":[{"address":"A1","value":1}]}])"), nullptr);
  ASSERT_TRUE(build.ok());
  testing::TempDir dir;
  const fs::path target = dir.path() / "late.xlsx";
  std::ofstream(target) << "someone else's";
  const Status status = xlsx::create_xlsx_file_without_replacing(*build, target, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message,
            "Unable to create XLSX workbook without overwriting an existing file: File exists (os error 17)");
  EXPECT_EQ(testing::read_whole_file(target), "someone else's");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace mirel::agent::tools
