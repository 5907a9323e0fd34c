#include "agent/tools/workspace_io_search.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent/tools/image_fixtures.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "support/process_support.h"
#include "support/unprivileged.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

json::Value args(std::string_view text) { return json::parse(text).value(); }

// "error: <text>" or the result; the summary is checked apart where it matters.
std::string run(ToolResult (*tool)(const WorkspaceToolContext&, const json::Value&), const WorkspaceToolContext& context,
                std::string_view arguments, std::string* summary = nullptr) {
  auto output = tool(context, args(arguments));
  if (!output.ok()) return "error: " + output.error().message;
  if (summary) *summary = output->summary;
  return json::write_compact(output->result);
}

std::vector<std::string> listed_paths(const std::string& result) {
  std::vector<std::string> paths;
  json::Value parsed = json::parse(result).value();
  for (const auto& entry : parsed["entries"]) paths.push_back(entry["path"]);
  return paths;
}

TEST(ListWorkspace, ListsInByteOrderWithoutIgnoredFolders) {
  ToolWorkspace ws;
  ws.write("src/main.c", "int main(){}\n");
  ws.write("node_modules/x/index.js", "x");
  ws.write(".git/HEAD", "ref");
  ws.write("target/debug/app", "x");
  ws.write("lib/dist", "a file named dist");
  ws.write("B.c", "b");
  ws.write("a.c", "a");
  ws.write(".env", "SECRET=1");
  ws.write(".vscode/settings.json", "{}");
  fs::create_directories(ws.root() / "empty");
  fs::create_symlink(ws.outside(), ws.root() / "out");
  ws.write(ws.outside() / "hidden.txt", "not walked");

  std::string summary;
  std::string result = run(run_list_workspace_tool, ws.context, R"({"recursive":true})", &summary);
  EXPECT_EQ(listed_paths(result), (std::vector<std::string>{".env", ".vscode", ".vscode/settings.json", "B.c", "a.c",
                                                            "empty", "lib", "out", "src", "src/main.c"}));
  EXPECT_EQ(summary, "Workspace tool result: listed 10 entries under .");
  auto parsed = json::parse(result).value();
  EXPECT_EQ(parsed["path"], ".");
  EXPECT_EQ(parsed["recursive"], true);
  EXPECT_EQ(parsed["truncated"], false);
  for (const auto& entry : parsed["entries"]) {
    if (entry["name"] == "out") {
      EXPECT_EQ(entry["kind"], "file");  // a link is never a directory here
    } else if (entry["name"] == "src") {
      EXPECT_EQ(entry["kind"], "directory");
    }
  }

  EXPECT_EQ(listed_paths(run(run_list_workspace_tool, ws.context, R"({"path":"src"})")),
            std::vector<std::string>{"src/main.c"});
  EXPECT_EQ(run(run_list_workspace_tool, ws.context, R"({"path":"empty"})", &summary),
            R"({"entries":[],"external":false,"path":"empty","recursive":false,"truncated":false})");
  EXPECT_EQ(summary, "Workspace tool result: listed 0 entries under empty");
}

TEST(ListWorkspace, LimitsAndRefusals) {
  ToolWorkspace ws;
  for (int i = 0; i < 81; ++i) ws.write("many/f" + std::to_string(100 + i), "x");
  std::string summary;
  auto parsed = json::parse(run(run_list_workspace_tool, ws.context, R"({"path":"many"})", &summary)).value();
  EXPECT_EQ(parsed["entries"].size(), 80u);
  EXPECT_EQ(parsed["truncated"], true);
  EXPECT_TRUE(summary.ends_with(" (truncated)"));
  fs::remove(ws.root() / "many" / "f100");
  parsed = json::parse(run(run_list_workspace_tool, ws.context, R"({"path":"many"})")).value();
  EXPECT_EQ(parsed["entries"].size(), 80u);
  EXPECT_EQ(parsed["truncated"], false);
  parsed = json::parse(run(run_list_workspace_tool, ws.context, R"({"path":"many","maxEntries":0})")).value();
  EXPECT_EQ(parsed["entries"].size(), 1u);

  ws.write("file.txt", "x");
  ws.write(ws.outside() / "dir" / "x.txt", "x");
  struct Case {
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {R"({"path":""})", "error: Workspace tool path cannot be empty"},
      {R"({"path":"file.txt"})", "error: list_workspace target is not a directory"},
      {R"({"path":"node_modules"})", "error: Workspace path does not exist: node_modules"},
      {R"({"recursive":1})", "error: Workspace tool argument `recursive` must be a boolean"},
      {R"({"maxEntries":3.5})", "error: Workspace tool argument `maxEntries` must be a positive integer"},
      {R"({"maxEntries":"10"})", "error: Workspace tool argument `maxEntries` must be a positive integer"},
      {R"({"path":"../outside/dir"})",
       "error: " + request_external_file_access("read", ws.outside() / "dir")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(run_list_workspace_tool, ws.context, c.arguments), c.error) << c.arguments;
  fs::create_directories(ws.root() / "dist");
  EXPECT_EQ(run(run_list_workspace_tool, ws.context, R"({"path":"dist"})"),
            "error: Workspace tool access to ignored directories is not allowed");
  ws.context.file_access_mode = FileAccessMode::external_full_access;
  parsed = json::parse(run(run_list_workspace_tool, ws.context, R"({"path":"../outside/dir"})")).value();
  EXPECT_EQ(parsed["external"], true);
  EXPECT_EQ(parsed["entries"][0]["path"], (ws.outside() / "dir" / "x.txt").string());
}

// Root reads every folder, so as root the listing runs in a child that became "nobody".
std::vector<std::string> list_as_unprivileged_user(const WorkspaceToolContext& context, std::string_view arguments) {
  std::string out = testing::run_as_nobody([&] { return run(run_list_workspace_tool, context, arguments); });
  if (!out.starts_with("{")) return {out};
  return listed_paths(out);
}

TEST(ListWorkspace, UnreadableFoldersDropOnlyTheirEntries) {
  ToolWorkspace ws;
  ws.write("locked/inner.txt", "x");
  ws.write("open/inner.txt", "x");
  for (const fs::path& dir : {ws.root().parent_path(), ws.root(), ws.root() / "open"}) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(ws.root() / "locked", fs::perms::none);
  auto paths = list_as_unprivileged_user(ws.context, R"({"recursive":true})");
  fs::permissions(ws.root() / "locked", fs::perms::owner_all);
  EXPECT_EQ(paths, (std::vector<std::string>{"locked", "open", "open/inner.txt"}));
}

TEST(ReadFile, EncodingsAndLineEndingsPerFixture) {
  ToolWorkspace ws;
  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;  // encoding bom lineEnding endsWithNewline originalChars contents, or the error
  };
  const Case cases[] = {
      {"plain.txt", "a\nb\n", "utf-8 none lf true 4 a\nb\n"},
      {"bom.txt", "\xEF\xBB\xBFhi\r\n", "utf-8-bom utf-8 crlf true 4 hi\r\n"},
      {"gbk.txt", "\xD6\xD0\xCE\xC4\r", "gbk none cr true 3 \xE4\xB8\xAD\xE6\x96\x87\r"},
      {"mixed.txt", "a\r\nb\n", "utf-8 none mixed true 5 a\r\nb\n"},
      {"cr.txt", "a\rb", "utf-8 none cr false 3 a\rb"},
      {"empty.txt", "", "utf-8 none none false 0 "},
      {"utf16.txt", "\xFF\xFE" "a\0", "UTF-16 files are not supported in this milestone"},
      {"binary.bin", "\x80\xFF\xFE\x81", "File is not valid UTF-8 or GBK text"},
  };
  for (const auto& c : cases) {
    ws.write(c.name, c.bytes);
    auto output = run_read_file_tool(ws.context, json::Value{{"path", c.name}});
    if (!output.ok()) {
      EXPECT_EQ(output.error().message, c.expected) << c.name;
      continue;
    }
    const auto& r = output->result;
    std::string got = r["encoding"].get<std::string>() + " " + r["bom"].get<std::string>() + " " +
                      r["lineEnding"].get<std::string>() + " " + (r["endsWithNewline"] ? "true" : "false") + " " +
                      r["originalChars"].dump() + " " + r["contents"].get<std::string>();
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(r["size"], c.bytes.size());
  }
}

TEST(ReadFile, CharacterBudgetTargetsAndLimits) {
  ToolWorkspace ws;
  ws.write("long.txt", std::string(30000, 'x'));
  std::string summary;
  auto parsed = json::parse(run(run_read_file_tool, ws.context, R"({"path":"long.txt"})", &summary)).value();
  EXPECT_EQ(parsed["contents"].get<std::string>().size(), 12000u);
  EXPECT_EQ(parsed["originalChars"], 30000);
  EXPECT_EQ(parsed["truncated"], true);
  EXPECT_EQ(summary, "Workspace tool result: read long.txt (30000 chars, truncated)");
  parsed = json::parse(run(run_read_file_tool, ws.context, R"({"path":"long.txt","maxChars":0})")).value();
  EXPECT_EQ(parsed["contents"], "x");

  fs::path big = ws.write("big.log", "x");
  fs::resize_file(big, kAgentTextReadLimit + 1);  // sparse
  fs::create_directories(ws.root() / "dir");
  ASSERT_EQ(::mkfifo((ws.root() / "pipe.txt").c_str(), 0600), 0);
  ws.write("node_modules/m/index.js", "x");
  ws.write("config/.env.local", "x");
  struct Case {
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {"{}", "read_file requires a path"},
      {R"({"path":"big.log"})", "File exceeds the 50 MiB Agent read limit"},
      {R"({"path":"dir"})", "read_file target is a directory: dir. Use list_workspace to inspect directories"},
      {R"({"path":"pipe.txt"})", "read_file target is not a regular file: pipe.txt"},
      {R"({"path":"node_modules/m/index.js"})", "Workspace tool access to ignored directories is not allowed"},
      {R"({"path":"config/.env.local"})", "Workspace tool access to sensitive local files is not allowed"},
      {R"({"path":"src/../nope.c"})", "Workspace path does not exist: src/../nope.c"},
      {"\"path\"", "Workspace tool arguments must be a JSON object"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(run_read_file_tool, ws.context, c.arguments), "error: " + c.error) << c.arguments;
}

TEST(ReadFile, ImagesFollowTheModelsImageInput) {
  ToolWorkspace ws;
  ws.write("photo.PNG", testing::kPngBytes);
  ws.context.model_accepts_images = true;
  std::string summary;
  auto parsed = json::parse(run(run_read_file_tool, ws.context, R"({"path":"photo.PNG"})", &summary)).value();
  EXPECT_EQ(parsed["kind"], "image");
  EXPECT_EQ(parsed["mimeType"], "image/png");
  EXPECT_EQ(parsed["size"], testing::kPngBytes.size());
  EXPECT_TRUE(parsed["__mirel_aiImageAttachment"]["dataUrl"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  EXPECT_EQ(summary, "Workspace tool result: read image photo.PNG");
  ws.context.model_accepts_images = false;
  EXPECT_TRUE(run(run_read_file_tool, ws.context, R"({"path":"photo.PNG"})").starts_with("error: The selected model does not support image input"));
  ws.context.english_ui = false;
  EXPECT_TRUE(run(run_read_file_tool, ws.context, R"({"path":"photo.PNG"})").starts_with("error: 当前所选模型"));
}

TEST(ReadFile, ExternalTargetsShowTheirFullPath) {
  ToolWorkspace ws;
  fs::path outside = ws.write(ws.outside() / "notes.txt", "n");
  fs::create_symlink(outside, ws.root() / "notes.txt");
  EXPECT_EQ(run(run_read_file_tool, ws.context, R"({"path":"notes.txt"})"),
            "error: " + request_external_file_access("read", outside));
  ws.context.approved_entries = {outside.string()};
  std::string summary;
  auto parsed = json::parse(run(run_read_file_tool, ws.context, R"({"path":"notes.txt"})", &summary)).value();
  EXPECT_EQ(parsed["external"], true);
  EXPECT_EQ(parsed["path"], outside.string());
  EXPECT_EQ(summary, "Workspace tool result: read external file " + outside.string() + " (1 chars)");
}

TEST(ReadLine, RangesAndEdgeCases) {
  ToolWorkspace ws;
  ws.write("three.txt", "one\r\ntwo\nthree");
  ws.write("empty.txt", "");
  ws.write("x1.txt", "x\n");
  ws.write("x2.txt", "x\ny");
  std::string summary;
  auto parsed =
      json::parse(run(run_read_line_tool, ws.context, R"({"path":"three.txt","startLine":2,"endLine":99})", &summary)).value();
  EXPECT_EQ(parsed["contents"], "two\nthree");
  EXPECT_EQ(parsed["endLine"], 3);
  EXPECT_EQ(parsed["requestedEndLine"], 99);
  EXPECT_EQ(parsed["lineCount"], 2);
  EXPECT_EQ(parsed["totalLines"], 3);
  EXPECT_EQ(summary, "Workspace tool result: read lines 2-3 of three.txt (2/3 lines)");
  parsed = json::parse(run(run_read_line_tool, ws.context, R"({"path":"three.txt","startLine":1,"endLine":1})")).value();
  EXPECT_EQ(parsed["contents"], "one\r\n");
  EXPECT_EQ(json::parse(run(run_read_line_tool, ws.context, R"({"path":"x1.txt","startLine":1,"endLine":5})")).value()["totalLines"], 1);
  EXPECT_EQ(json::parse(run(run_read_line_tool, ws.context, R"({"path":"x2.txt","startLine":1,"endLine":5})")).value()["totalLines"], 2);

  fs::create_directories(ws.root() / "dir");
  struct Case {
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {R"({"startLine":1,"endLine":1})", "read_line requires a path"},
      {R"({"path":"three.txt","endLine":1})", "read_line requires startLine"},
      {R"({"path":"three.txt","startLine":1})", "read_line requires endLine"},
      {R"({"path":"three.txt","startLine":0,"endLine":1})", "read_line startLine must be at least 1"},
      {R"({"path":"three.txt","startLine":3,"endLine":2})", "read_line endLine must be greater than or equal to startLine"},
      {R"({"path":"three.txt","startLine":"1","endLine":2})", "Workspace tool argument `startLine` must be a positive integer"},
      {R"({"path":"dir","startLine":1,"endLine":2})", "read_line target is not a file"},
      {R"({"path":"empty.txt","startLine":1,"endLine":1})", "read_line startLine 1 is past the end of file (0 lines)"},
      {R"({"path":"three.txt","startLine":4,"endLine":4})", "read_line startLine 4 is past the end of file (3 lines)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(run_read_line_tool, ws.context, c.arguments), "error: " + c.error) << c.arguments;
}

TEST(ReadMany, EntriesKeepTheirOwnFailures) {
  ToolWorkspace ws;
  ws.write("a.txt", "alpha\nbeta\n");
  fs::path outside = ws.write(ws.outside() / "o.txt", "o");
  std::string summary;
  auto parsed = json::parse(run(run_read_many_tool, ws.context,
                                R"({"files":[{"path":"a.txt","maxChars":2},{"path":"missing.txt"},7,
                                   {"path":"a.txt","startLine":2,"endLine":2,"maxChars":1},{"path":"../outside/o.txt"}]})",
                                &summary))
                    .value();
  const auto& files = parsed["files"];
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0]["result"]["contents"], "al");
  EXPECT_EQ(json::write_compact(files[1]),
            R"({"error":"Workspace path does not exist: missing.txt","ok":false,"path":"missing.txt"})");
  EXPECT_EQ(json::write_compact(files[2]), R"({"error":"read_many file entries must be JSON objects","ok":false})");
  EXPECT_EQ(files[3]["result"]["contents"], "beta\n");
  EXPECT_EQ(files[4]["error"], request_external_file_access("read", outside));
  EXPECT_EQ(summary, "Workspace tool result: read_many returned 5 file results");

  std::string twenty_one = R"({"files":[)";
  for (int i = 0; i < 21; ++i) twenty_one += std::string(i ? "," : "") + R"({"path":"a.txt"})";
  twenty_one += "]}";
  struct Case {
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {"{}", "read_many requires a files array"},
      {R"({"files":{}})", "read_many requires a files array"},
      {R"({"files":[]})", "read_many files cannot be empty"},
      {twenty_one, "read_many supports at most 20 files"},
      {R"({"files":[{"path":"a.txt"},{"endLine":3}]})", "read_many file entry requires path"},
      {R"({"files":[{"path":1}]})", "Workspace tool argument `path` must be a string"},
      {R"({"files":[{"path":"a.txt","endLine":3}]})", "read_many line entry requires startLine"},
      {R"({"files":[{"path":"a.txt","startLine":null,"endLine":3}]})", "read_many line entry requires startLine"},
      {R"({"files":[{"path":"a.txt","startLine":1}]})", "read_many line entry requires endLine"},
      {R"({"files":[{"path":"a.txt","startLine":-1,"endLine":1}]})",
       "Workspace tool argument `startLine` must be a positive integer"},
      {R"({"files":[{"path":"a.txt","maxChars":"5"}]})", "Workspace tool argument `maxChars` must be a positive integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(run_read_many_tool, ws.context, c.arguments), "error: " + c.error) << c.arguments;
}

}  // namespace
}  // namespace mirel::agent::tools
