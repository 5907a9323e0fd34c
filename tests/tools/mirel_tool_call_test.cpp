// Runs the real mirel_tool_call and mirel_invoke programs against temporary workspaces.

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/tools/image_fixtures.h"
#include "agent/tools/tool_workspace.h"
#include "base/base64.h"
#include "core/json/json.h"
#include "support/program_run.h"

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

}  // namespace
}  // namespace mirel
