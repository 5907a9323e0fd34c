#include "agent/tools/argument_repair.h"

#include <gtest/gtest.h>

#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

std::string repaired(std::string_view tool, std::string_view arguments, const std::vector<fs::path>& references = {}) {
  auto repair = repair_tool_arguments(tool, json::parse(arguments).value(), references);
  if (!repair) return "none";
  return repair->kind + " " + json::write_compact(repair->arguments);
}

TEST(ArgumentRepair, ListWorkspaceAndEditXlsxShapes) {
  struct Case {
    std::string tool;
    std::string arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"list_workspace", R"({"path":"  "})", R"(list_workspace_root_path {"path":"."})"},
      {"list_workspace", R"({"path":null,"recursive":true})", R"(list_workspace_root_path {"path":".","recursive":true})"},
      {"list_workspace", R"({"path":5})", R"(list_workspace_root_path {"path":"."})"},
      {"list_workspace", "{}", R"(list_workspace_root_path {"path":"."})"},
      {"list_workspace", R"({"path":"src"})", "none"},
      {"list_workspace", "[]", "none"},
      {"edit_xlsx", R"({"path":"a.xlsx","sheetName":"S","cells":[]})",
       R"(edit_xlsx_single_sheet_shorthand {"path":"a.xlsx","sheets":[{"cells":[],"sheetName":"S"}]})"},
      {"edit_xlsx", R"({"path":"a.xlsx","sheetName":"S"})", "none"},
      {"edit_xlsx", R"({"cells":[],"sheets":null})", "none"},
      {"edit_xlsx", R"({"appendRowsStartColumn":2})", "none"},
      {"read_many", R"({"path":""})", "none"},
      {"write_file", R"({"path":""})", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(repaired(c.tool, c.arguments), c.expected) << c.tool << c.arguments;
}

TEST(ArgumentRepair, ReadFileTakesTheOneReferencedIssFile) {
  testing::ToolWorkspace ws;
  fs::path one = ws.write(ws.outside() / "a" / "setup.iss", "x");
  fs::path two = ws.write(ws.outside() / "b" / "nested" / "OTHER.ISS", "x");
  ws.write(ws.outside() / "c" / ".git" / "x.iss", "x");
  ws.write(ws.outside() / "a" / "readme.txt", "x");
  EXPECT_EQ(repaired("read_file", "{}", {one, one}), R"(read_file_single_external_iss_path {"path":")" + one.string() + "\"}");
  EXPECT_EQ(repaired("read_file", R"({"path":" "})", {ws.outside() / "b"}),
            R"(read_file_single_external_iss_path {"path":")" + two.string() + "\"}");
  EXPECT_EQ(repaired("read_file", "{}", {one, ws.outside() / "b"}), "none");
  // The only .iss file below this folder lies in a sensitive folder.
  EXPECT_EQ(repaired("read_file", "{}", {ws.outside() / "c"}), "none");
  EXPECT_EQ(repaired("read_file", R"({"path":"x.c"})", {one}), "none");
  EXPECT_EQ(repaired("read_file", "{}", {ws.outside() / "missing.iss"}), "none");
}

TEST(ArgumentRepair, RecordedOnObjectResults) {
  auto repair = repair_tool_arguments("list_workspace", json::Value::object(), {});
  json::Value result = json::Value::object();
  record_argument_repair(result, *repair, json::Value::object());
  EXPECT_EQ(json::write_compact(result["runtimeArgumentRepair"]),
            R"({"attemptedArguments":{},"kind":"list_workspace_root_path","reason":"list_workspace used an empty path, which deterministically means the current workspace root","repairedArguments":{"path":"."}})");
}

}  // namespace
}  // namespace mirel::agent::tools
