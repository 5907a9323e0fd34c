// Runs the real mirel_tool_call and mirel_invoke programs against temporary workspaces.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "agent/tools/git_check_ignore.h"
#include "agent/tools/image_fixtures.h"
#include "agent/tools/pdf_fixtures.h"
#include "agent/tools/tool_workspace.h"
#include "base/base64.h"
#include "core/json/json.h"
#include "support/program_run.h"
#include "support/python_peer.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramOutcome;
using testing::ToolWorkspace;

struct ToolCall {
  int exit_code = -1;
  json::Value answer;
};

ToolCall tool_call(const ToolWorkspace& ws, std::vector<std::string> flags, const std::string& name,
                   const std::string& arguments, const std::vector<std::string>& env = {}) {
  flags.insert(flags.begin(), {"--workspace", ws.root().string()});
  flags.push_back(name);
  flags.push_back(arguments);
  ProgramOutcome run = testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_tool_call", flags, "", env);
  auto answer = json::parse(run.out);
  EXPECT_TRUE(answer.ok()) << run.out << run.err;
  return {run.exit_code, answer.ok() ? *answer : json::Value()};
}

std::string error_of(const ToolCall& call) {
  return call.answer.contains("error") ? call.answer["error"].get<std::string>() : "no error";
}

TEST(MirelToolCall, ListsAFreshWorkspaceInByteOrderWithoutBuildFolders) {
  ToolWorkspace ws;
  for (const char* path : {"src/main.c", "node_modules/x/index.js", ".git/HEAD", "target/out.o", "dist/app.js",
                           "Zeta.txt", "alpha.txt"}) {
    ws.write(path, "x");
  }
  ToolCall call = tool_call(ws, {}, "list_workspace", R"({"recursive":true})");
  EXPECT_EQ(call.exit_code, 0);
  std::vector<std::string> paths;
  for (const auto& entry : call.answer["result"]["entries"]) paths.push_back(entry["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"Zeta.txt", "alpha.txt", "src", "src/main.c"}));
  EXPECT_EQ(call.answer["summary"], "Workspace tool result: listed 4 entries under .");
}

TEST(MirelToolCall, ReadsTextWithItsEncodingAndLineRanges) {
  ToolWorkspace ws;
  ws.write("gbk.c", "\xD6\xD0\r\nx\r\n");
  ToolCall read = tool_call(ws, {}, "read_file", R"({"path":"gbk.c"})");
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read.answer["result"]["encoding"], "gbk");
  EXPECT_EQ(read.answer["result"]["bom"], "none");
  EXPECT_EQ(read.answer["result"]["lineEnding"], "crlf");
  ToolCall line = tool_call(ws, {}, "read_line", R"({"path":"gbk.c","startLine":2,"endLine":9})");
  EXPECT_EQ(line.answer["result"]["contents"], "x\r\n");
  ToolCall many = tool_call(ws, {}, "read_many", R"({"files":[{"path":"gbk.c","endLine":1}]})");
  EXPECT_EQ(many.exit_code, 1);
  EXPECT_EQ(error_of(many), "read_many line entry requires startLine");
}

TEST(MirelToolCall, ExternalFilesNeedApprovalAndSecretsNeverPass) {
  ToolWorkspace ws;
  fs::path outside = ws.write(ws.outside() / "notes.txt", "n");
  fs::create_symlink(outside, ws.root() / "notes.txt");
  fs::path ssh_key = ws.write(ws.outside() / "home" / ".ssh" / "id_ed25519", "key");
  fs::path env_file = ws.write(ws.outside() / "project" / ".env", "TOKEN=1");
  fs::path profile = ws.outside() / "profile";
  fs::path providers = ws.write(profile / "config" / "providers.json", "{}");
  ws.write(profile / "logs" / "app.log", "log");
  std::vector<std::string> env = {"MIREL_AI_HOME=" + profile.string()};

  for (const char* path : {"../outside/notes.txt", "notes.txt"}) {
    ToolCall limited = tool_call(ws, {"--mode", "workspaceLimited"}, "read_file", json::Value{{"path", path}}.dump(), env);
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_TRUE(error_of(limited).starts_with("__MIREL_AI_EXTERNAL_FILE_ACCESS_REQUIRED__{")) << path;
    EXPECT_EQ(limited.answer["pendingApproval"],
              "Mirel AI needs user approval in the chat approval card before external file read: " + outside.string());
    EXPECT_EQ(limited.answer["request"]["operation"], "read");
  }
  ToolCall full = tool_call(ws, {"--mode", "externalFullAccess"}, "read_file", R"({"path":"notes.txt"})", env);
  EXPECT_EQ(full.answer["result"]["external"], true);
  ToolCall approved = tool_call(ws, {"--approve", outside.string()}, "read_file", R"({"path":"../outside/notes.txt"})", env);
  EXPECT_EQ(approved.answer["result"]["contents"], "n");
  ToolCall profile_log = tool_call(ws, {}, "read_file", json::Value{{"path", (profile / "logs" / "app.log").string()}}.dump(), env);
  EXPECT_EQ(profile_log.answer["result"]["contents"], "log");

  struct Secret {
    fs::path path;
    std::string error;
  };
  const Secret secrets[] = {
      {ssh_key, "Workspace tool access to sensitive external directories is not allowed"},
      {env_file, "Workspace tool access to sensitive external files is not allowed"},
      {providers, "Workspace tool access to Mirel AI providers.json is not allowed"},
  };
  for (const char* mode : {"strictApproval", "workspaceLimited", "externalFullAccess"}) {
    for (const auto& secret : secrets) {
      ToolCall call = tool_call(ws, {"--mode", mode, "--approve", secret.path.string()}, "read_file",
                                json::Value{{"path", secret.path.string()}}.dump(), env);
      EXPECT_EQ(error_of(call), secret.error) << mode << " " << secret.path;
    }
  }
  ws.write("app/.env", "x");
  EXPECT_EQ(error_of(tool_call(ws, {}, "read_file", R"({"path":"app/.env"})")),
            "Workspace tool access to sensitive local files is not allowed");
}

TEST(MirelToolCall, ImagesAndTheAvailabilityGate) {
  ToolWorkspace ws;
  ws.write("photo.PNG", testing::kPngBytes);
  ToolCall image = tool_call(ws, {"--image-input"}, "read_file", R"({"path":"photo.PNG"})");
  EXPECT_EQ(image.answer["result"]["__mirel_aiImageAttachment"]["dataUrl"],
            "data:image/png;base64," + base64_encode(testing::kPngBytes));
  EXPECT_TRUE(error_of(tool_call(ws, {}, "read_file", R"({"path":"photo.PNG"})"))
                  .starts_with("The selected model does not support image input"));
  EXPECT_TRUE(error_of(tool_call(ws, {"--zh"}, "read_file", R"({"path":"photo.PNG"})")).starts_with("当前所选模型"));

  EXPECT_EQ(error_of(tool_call(ws, {}, "write_file", R"({"path":"a.txt"})")), "write_file is only available in Agent mode");
  EXPECT_EQ(error_of(tool_call(ws, {}, "Read_File", "{}")), "Unknown workspace tool: Read_File");
  EXPECT_EQ(error_of(tool_call(ws, {}, "list_windows", "{}")),
            "Window capture requires a selected model with image input enabled");
  EXPECT_EQ(error_of(tool_call(ws, {}, "read_file", R"({"path":"a\u0000b"})")),
            "Workspace tool path cannot contain NUL characters");
  for (const char* bad : {"[]", "\"x\"", "5", "null"}) {
    EXPECT_EQ(error_of(tool_call(ws, {}, "read_file", bad)), "Workspace tool arguments must be a JSON object") << bad;
  }
}

TEST(MirelInvokeOpenImageFile, AnswersImagesAndRefusesMismatchedSignatures) {
  ToolWorkspace ws;
  fs::path png = ws.write("photo.png", testing::kPngBytes);
  fs::path fake = ws.write("fake.png", testing::kJpegBytes);
  std::string invoke = std::string(MIREL_BINARY_DIR) + "/tools/mirel_invoke";
  ProgramOutcome ok = testing::run_program(invoke, {"open_image_file", json::Value{{"path", png.string()}}.dump()});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  auto answer = json::parse(ok.out).value();
  EXPECT_EQ(answer["mime_type"], "image/png");
  EXPECT_EQ(answer["data_base64"], base64_encode(testing::kPngBytes));
  EXPECT_EQ(answer["name"], "photo.png");
  EXPECT_TRUE(ok.out.starts_with("{\"path\":"));
  ProgramOutcome refused = testing::run_program(invoke, {"open_image_file", json::Value{{"path", fake.string()}}.dump()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Image file signature does not match its extension\n");
}

TEST(MirelToolCall, SearchTextHonoursGitIgnoreAndReportsAnIncompleteScan) {
  ToolWorkspace ws;
  ASSERT_TRUE(testing::git_init(ws.root()));
  std::vector<std::pair<std::string, std::string>> files = {
      {".gitignore", "AGENTS.md\n.ai\n*.log\n!keep.log\nout/\n"},
      {"src/.gitignore", "gen/\n!*.keep\n"},
      {"src/main.c", "#include <x.h>\n\nint main(void) {\n  return 0;\n}\n"},
      {"src/gen/main_gen.c", "main\n"},
      {"src/a.keep", "main kept\n"},
      {"app.log", "main\n"},
      {"keep.log", "main\n"},
      {"out/main.o", "main\n"},
      {"node_modules/m/main.js", "main\n"},
      {"AGENTS.md", "main agents\n"},
      {".ai/skills/s/SKILL.md", "main skill\n"},
      {".ai/docs/d.md", "main doc\n"},
      {".ai/plans/p.md", "main plan\n"},
      {"huge.txt", std::string(2 * 1024 * 1024, 'm') + "\n"},
  };
  std::vector<std::string> paths;
  for (const auto& [path, content] : files) {
    ws.write(path, content);
    paths.push_back(path);
  }
  std::set<std::string> ignored = testing::git_ignored_paths(ws.root(), paths);
  ASSERT_TRUE(ignored.contains("src/gen/main_gen.c") && ignored.contains("AGENTS.md") && !ignored.contains("keep.log"));

  ToolCall call = tool_call(ws, {}, "search_text", R"({"query":"main","contextLines":2})");
  ASSERT_EQ(call.exit_code, 0) << call.answer;
  const json::Value& result = call.answer["result"];
  std::set<std::string> found;
  for (const auto& match : result["results"]) found.insert(match["path"].get<std::string>());
  std::set<std::string> expected{"AGENTS.md", ".ai/skills/s/SKILL.md"};  // convention roots, listed or not
  for (const auto& path : paths) {
    bool searched = !ignored.contains(path) && !path.starts_with("node_modules/") && !path.starts_with(".ai/") &&
                    path != "huge.txt" && !path.ends_with(".gitignore");
    if (searched) expected.insert(path);
  }
  EXPECT_EQ(found, expected);
  for (const auto& match : result["results"]) {
    if (match["path"] == "src/main.c") {
      EXPECT_EQ(match["line"], 3);
      EXPECT_EQ(match["column"], 5);
      EXPECT_EQ(match["before"], json::parse(R"(["#include <x.h>",""])").value());
      EXPECT_EQ(match["after"], json::parse(R"(["return 0;","}"])").value());
    }
  }
  EXPECT_EQ(result["scan"]["skippedLargeFiles"], 1);
  EXPECT_EQ(result["complete"], false);
  EXPECT_TRUE(call.answer["summary"].get<std::string>().ends_with(" (scan incomplete; no-match is not absence)"));
}

TEST(MirelToolCall, FindFilesAndListSymbols) {
  ToolWorkspace ws;
  ws.write("src/main.c", "#define MAX_LEN 64\nint main(void) {\nint main(void);\n");
  ws.write("src/drivers/uart.c", "static void tick(void) {\n");
  ws.write("web/app.ts", "export default class Widget {\n");
  ws.write("lib.rs", "pub async fn run() {\n");
  ToolCall c_files = tool_call(ws, {}, "find_files", R"({"patterns":"src/*.c"})");
  EXPECT_EQ(c_files.answer["result"]["results"], json::parse(R"([{"kind":"file","path":"src/main.c"}])").value());
  ToolCall dirs = tool_call(ws, {}, "find_files", R"({"kind":"Directory","maxResults":1})");
  EXPECT_EQ(dirs.answer["result"]["results"], json::parse(R"([{"kind":"directory","path":"."}])").value());
  EXPECT_EQ(dirs.answer["result"]["truncated"], true);
  EXPECT_EQ(error_of(tool_call(ws, {}, "find_files", R"({"kind":"dir"})")),
            "find_files kind must be file, directory, or any");

  struct Case {
    const char* path;
    const char* symbols;  // kind:name@line:column …
  } cases[] = {
      {"src/main.c", "define:MAX_LEN@1:9 function:main@2:5 "},
      {"src/drivers/uart.c", "static:void@1:8 "},
      {"web/app.ts", "class:Widget@1:22 "},
      {"lib.rs", "fn:run@1:14 "},
  };
  for (const auto& c : cases) {
    ToolCall call = tool_call(ws, {}, "list_symbols", std::string(R"({"path":")") + c.path + "\"}");
    std::string listed;
    for (const auto& symbol : call.answer["result"]["symbols"]) {
      listed += symbol["kind"].get<std::string>() + ":" + symbol["name"].get<std::string>() + "@" +
                std::to_string(symbol["line"].get<int>()) + ":" + std::to_string(symbol["column"].get<int>()) + " ";
    }
    EXPECT_EQ(listed, c.symbols) << c.path;
  }
  EXPECT_EQ(error_of(tool_call(ws, {}, "list_symbols", R"({"path":"src"})")), "list_symbols target is not a file");
}

TEST(MirelToolCall, ReadPdfRangesQueriesAndPasswords) {
  ToolWorkspace ws;
  fs::path raw = ws.write("raw.tmp", testing::raw_pdf({"First", "Second page", "Die \xE4nderung"}));
  testing::qpdf({raw.string(), (ws.root() / "doc.pdf").string()});
  testing::qpdf({"--encrypt", "", "owner", "256", "--", (ws.root() / "doc.pdf").string(), (ws.root() / "open.pdf").string()});
  testing::qpdf({"--encrypt", "pw", "owner", "256", "--", (ws.root() / "doc.pdf").string(), (ws.root() / "locked.pdf").string()});

  ToolCall range = tool_call(ws, {}, "read_pdf", R"({"path":"doc.pdf","pageStart":2,"pageEnd":3})");
  EXPECT_EQ(range.answer["result"]["matchedPages"], json::parse("[2,3]").value());
  EXPECT_EQ(range.answer["summary"], "Workspace tool result: read PDF doc.pdf pages 2-3 (23 chars)");
  ToolCall query = tool_call(ws, {}, "read_pdf", "{\"path\":\"doc.pdf\",\"query\":\"\xC3\x84NDERUNG\"}");
  EXPECT_EQ(query.answer["result"]["matchedPages"], json::parse("[3]").value());
  ToolCall open = tool_call(ws, {}, "read_pdf", R"({"path":"open.pdf"})");
  EXPECT_EQ(open.answer["result"]["pages"][0]["contents"], "First");
  EXPECT_EQ(error_of(tool_call(ws, {}, "read_pdf", R"({"path":"locked.pdf"})")),
            "Password-protected PDFs are not supported by read_pdf");
}

TEST(MirelToolCall, UiSnapshotOfLoopbackPagesAndThePlan) {
  ToolWorkspace ws;
  testing::PythonPeer pages("ui_pages.py", {});
  std::string base = "http://127.0.0.1:" + std::to_string(pages.port());
  ToolCall page = tool_call(ws, {}, "ui_snapshot", R"({"url":")" + base + R"(/page"})");
  EXPECT_EQ(page.answer["result"]["title"], "Dev Page");
  EXPECT_EQ(page.answer["result"]["textPreview"], "Dev Page Hello world");
  EXPECT_EQ(page.answer["result"]["status"], 200);
  ToolCall missing = tool_call(ws, {}, "ui_snapshot", R"({"url":")" + base + R"(/missing"})");
  EXPECT_EQ(missing.answer["result"]["status"], 404);
  ToolCall away = tool_call(ws, {}, "ui_snapshot", R"({"url":")" + base + R"(/away"})");
  EXPECT_EQ(away.answer["result"]["status"], 302);
  EXPECT_EQ(error_of(tool_call(ws, {}, "ui_snapshot", R"({"url":"https://example.com/"})")),
            "ui_snapshot only supports localhost URLs");

  ToolCall plan = tool_call(ws, {}, "update_plan",
                            R"({"items":[{"step":" Build ","status":"COMPLETED"},{"step":"Flash","status":"pending"}]})");
  EXPECT_EQ(plan.answer["result"],
            json::parse(R"({"items":[{"status":"completed","step":"Build"},{"status":"pending","step":"Flash"}],"summary":null})")
                .value());
  EXPECT_EQ(plan.answer["summary"], "Workspace tool result: update_plan recorded 2 items");
}

}  // namespace
}  // namespace mirel
