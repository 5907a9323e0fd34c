#include "agent/tools/file_finding.h"

#include <gtest/gtest.h>

#include "agent/tools/tool_workspace.h"
#include "agent/tools/workspace_io_search.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

using testing::ToolWorkspace;

std::string run(ToolResult (*tool)(const WorkspaceToolContext&, const json::Value&), const WorkspaceToolContext& context,
                std::string_view arguments, std::string* summary = nullptr) {
  auto output = tool(context, json::parse(arguments).value());
  if (!output.ok()) return "error: " + output.error().message;
  if (summary) *summary = output->summary;
  return json::write_compact(output->result);
}

std::vector<std::string> found(const WorkspaceToolContext& context, std::string_view arguments) {
  std::string text = run(&run_find_files_tool, context, arguments);
  auto parsed = json::parse(text);
  if (!parsed.ok()) return {text};
  std::vector<std::string> paths;
  for (const auto& entry : (*parsed)["results"]) paths.push_back(entry["path"]);
  return paths;
}

TEST(FindFiles, SelectsByPatternKindAndExclude) {
  ToolWorkspace ws;
  for (const char* path : {"main.c", "src/main.c", "src/drivers/uart.c", "src/drivers/uart.h", "build/a.o",
                           "build/a.c", ".env", "node_modules/x/y.c", "key.pem"}) {
    ws.write(path, "x");
  }
  using Paths = std::vector<std::string>;
  struct Case {
    const char* arguments;
    Paths paths;
  } cases[] = {
      {R"({"patterns":"*.c"})", {"build/a.c", "main.c", "src/drivers/uart.c", "src/main.c"}},
      {R"({"patterns":"src/*.c"})", {"src/main.c"}},
      {R"({"patterns":["*.c"],"pattern":"*.h","exclude":["**/*.c"]})", {"src/drivers/uart.h"}},
      {R"({"exclude":"**/*.o","patterns":"build/*"})", {"build/a.c"}},
      {R"({"pattern":".env"})", {}},
      {R"({"kind":"Directory"})", {".", "build", "src", "src/drivers"}},
      {R"({"path":"src/main.c","patterns":"main.c"})", {"src/main.c"}},
      {R"({"path":"src/main.c","kind":"directory"})", {}},
      {R"({"kind":"dir"})", {"error: find_files kind must be file, directory, or any"}},
      {R"({"kind":1})", {"error: Workspace tool argument `kind` must be a string"}},
      {R"({"patterns":["*.c",""]})", {"error: find_files patterns: glob pattern cannot be empty"}},
      {R"({"patterns":[1]})", {"error: Workspace tool argument `patterns` must be a string or string array"}},
      {R"({"maxResults":-1})", {"error: Workspace tool argument `maxResults` must be a positive integer"}},
      {R"({"path":"nowhere"})", {"error: Workspace path does not exist: nowhere"}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(ws.context, c.arguments), c.paths) << c.arguments;

  std::string summary;
  json::Value all = json::parse(run(&run_find_files_tool, ws.context, "{}", &summary)).value();
  EXPECT_EQ(all["patterns"], json::parse(R"(["**/*"])").value());
  EXPECT_EQ(all["kind"], "file");
  EXPECT_EQ(summary, "Workspace tool result: found 6 file entries under .");
}

TEST(FindFiles, StopsAtTheFirstEntryAfterTheLimit) {
  ToolWorkspace ws;
  ws.write("a.txt", "x");
  ws.write("b.txt", "x");
  ws.write("sub/c.txt", "x");
  std::string summary;
  json::Value result =
      json::parse(run(&run_find_files_tool, ws.context, R"({"maxResults":2,"kind":"any"})", &summary)).value();
  EXPECT_EQ(result["results"].size(), 2u);
  EXPECT_EQ(result["truncated"], true);
  EXPECT_TRUE(summary.ends_with(" (truncated)"));
}

TEST(ListSymbols, ListsDeclarationsOfOneFile) {
  ToolWorkspace ws;
  std::string many;
  for (int i = 0; i < 300; ++i) many += "fn f" + std::to_string(i) + "() {}\n";
  ws.write("many.rs", many);
  ws.write("mixed.ts", "export async function load() {\nstruct pt { int x; };\n");
  ws.write("node_modules/x/a.c", "int main(void) {}\n");
  struct Case {
    const char* arguments;
    std::size_t count;
    bool truncated;
  } counts[] = {
      {R"({"path":"many.rs"})", 200, true},
      {R"({"path":"many.rs","maxResults":0})", 1, true},
      {R"({"path":"many.rs","maxResults":5000})", 300, false},
      {R"({"path":"mixed.ts"})", 2, false},
  };
  for (const auto& c : counts) {
    json::Value result = json::parse(run(&run_list_symbols_tool, ws.context, c.arguments)).value();
    EXPECT_EQ(result["symbols"].size(), c.count) << c.arguments;
    EXPECT_EQ(result["truncated"], c.truncated) << c.arguments;
  }
  std::string summary;
  run(&run_list_symbols_tool, ws.context, R"({"path":"mixed.ts"})", &summary);
  EXPECT_EQ(summary, "Workspace tool result: listed 2 symbols");

  struct Error {
    const char* arguments;
    const char* text;
  } errors[] = {
      {R"({})", "error: list_symbols requires a path"},
      {R"({"path":3})", "error: Workspace tool argument `path` must be a string"},
      {R"({"path":"."})", "error: list_symbols target is not a file"},
      {R"({"path":"node_modules/x/a.c"})", "error: Workspace tool access to ignored directories is not allowed"},
      {R"({"path":"many.rs","maxResults":"2"})", "error: Workspace tool argument `maxResults` must be a positive integer"},
  };
  for (const auto& e : errors) EXPECT_EQ(run(&run_list_symbols_tool, ws.context, e.arguments), e.text);
}

}  // namespace
}  // namespace mirel::agent::tools
