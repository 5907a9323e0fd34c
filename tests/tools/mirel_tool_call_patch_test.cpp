// The file-changing tools through the real mirel_tool_call program and the patch commands
// through the real mirel_invoke program, on real files. Steps that need a folder the program may
// not write run the program as "nobody" (root ignores mode bits).

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/patch/diff_text.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "support/program_run.h"
#include "support/unprivileged.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::ToolWorkspace;

const std::string kToolCall = std::string(MIREL_BINARY_DIR) + "/tools/mirel_tool_call";
const std::string kInvoke = std::string(MIREL_BINARY_DIR) + "/tools/mirel_invoke";

// Runs the program, as "nobody" when asked (and when running as root).
json::Value run_json(const std::string& program, std::vector<std::string> args, const std::string& input,
                     bool as_nobody = false) {
  std::string binary = program;
  if (as_nobody && ::geteuid() == 0) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    binary = "setpriv";
  }
  auto run = testing::run_program(binary, args, input);
  auto answer = json::parse(run.out);
  if (answer.ok()) return *answer;
  return json::Value{{"stderr", run.err}, {"stdout", run.out}};
}

json::Value tool_call(const ToolWorkspace& ws, std::vector<std::string> flags, const std::string& name,
                      const std::string& arguments, bool as_nobody = false) {
  flags.insert(flags.begin(), {"--workspace", ws.root().string()});
  flags.push_back(name);
  flags.push_back("-");
  return run_json(kToolCall, flags, arguments, as_nobody);
}

json::Value invoke(const std::string& name, const json::Value& request, bool as_nobody = false) {
  return run_json(kInvoke, {name, "-"}, json::write_compact(json::Value{{"request", request}}), as_nobody);
}

TEST(MirelToolCallPatch, ApplyPatchKeepsLineEndsAndEncodingsAndRollsBack) {
  ToolWorkspace ws;
  ws.write("crlf.c", "int a;\r\nint b;\r\n");
  ws.write("gbk.txt", "\xD6\xD0\xCE\xC4\n");
  ws.write("bom.txt", "\xEF\xBB\xBFhello\n");
  json::Value answer = tool_call(ws, {"--agent"}, "apply_patch", R"({"edits":[
      {"path":"crlf.c","oldText":"int a;\nint b;","newText":"int c;\nint d;"},
      {"path":"gbk.txt","oldText":"\u6587","newText":"\u4e2d\u6587"},
      {"path":"bom.txt","oldText":"hello","newText":"hi"}]})");
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(read_whole_file(ws.root() / "crlf.c"), "int c;\r\nint d;\r\n");
  EXPECT_EQ(read_whole_file(ws.root() / "gbk.txt"), "\xD6\xD0\xD6\xD0\xCE\xC4\n");
  EXPECT_EQ(read_whole_file(ws.root() / "bom.txt"), "\xEF\xBB\xBFhi\n");
  ASSERT_EQ(answer["changes"].size(), 3u);
  EXPECT_EQ(answer["changes"][2]["path"], "gbk.txt");
  EXPECT_EQ(answer["changes"][2]["restoreEncoding"], "gbk");

  // The second file's folder is closed to "nobody".
  testing::write_files_for_nobody(ws.root(), {"one", "two", "three"}, "f.txt", "old\n", "two");
  json::Value failed = tool_call(ws, {"--agent"}, "apply_patch", R"({"edits":[
      {"path":"one/f.txt","oldText":"old","newText":"new"},{"path":"two/f.txt","oldText":"old","newText":"new"},
      {"path":"three/f.txt","oldText":"old","newText":"new"}]})", true);
  ASSERT_TRUE(failed.contains("error")) << failed.dump();
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with(
      "Unable to apply patch; written files were restored where possible: Unable to save file: "));
  for (const char* name : {"one/f.txt", "two/f.txt", "three/f.txt"}) EXPECT_EQ(read_whole_file(ws.root() / name), "old\n");
}

TEST(MirelToolCallPatch, WriteFileStrictApprovalAndAgentMode) {
  ToolWorkspace ws;
  const std::string arguments = R"({"path":"w.txt","contents":"one\n"})";
  json::Value asked = tool_call(ws, {"--agent", "--mode", "strictApproval"}, "write_file", arguments);
  ASSERT_TRUE(asked.contains("request")) << asked.dump();
  const std::string key = asked["request"]["approvalKey"];
  EXPECT_TRUE(key.starts_with("workspace-change:"));
  EXPECT_FALSE(fs::exists(ws.root() / "w.txt"));
  json::Value written = tool_call(ws, {"--agent", "--mode", "strictApproval", "--approve", key}, "write_file", arguments);
  ASSERT_TRUE(written.contains("result")) << written.dump();
  EXPECT_EQ(read_whole_file(ws.root() / "w.txt"), "one\n");
  json::Value again = tool_call(ws, {"--agent", "--mode", "strictApproval", "--approve", key}, "write_file",
                                R"({"path":"w.txt","contents":"two\n"})");
  EXPECT_TRUE(again.contains("request")) << again.dump();
  EXPECT_EQ(read_whole_file(ws.root() / "w.txt"), "one\n");
  EXPECT_EQ(tool_call(ws, {}, "write_file", arguments)["error"], "write_file is only available in Agent mode");
}

TEST(MirelToolCallPatch, PrintedChangeRecordCarriesDiffCountsAndSnapshot) {
  ToolWorkspace ws;
  ws.write("a.txt", "one\ntwo\n");
  json::Value answer = tool_call(ws, {"--agent"}, "write_file", R"({"path":"a.txt","contents":"one\nthree\n"})");
  ASSERT_EQ(answer["changes"].size(), 1u) << answer.dump();
  const json::Value& record = answer["changes"][0];
  EXPECT_EQ(record["unifiedDiff"], "--- a/a.txt\n+++ b/a.txt\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n");
  EXPECT_EQ(record["additions"], 1);
  EXPECT_EQ(record["deletions"], 1);
  EXPECT_EQ(record["status"], "modified");
  EXPECT_EQ(record["restoreContents"], "one\ntwo\n");
  EXPECT_EQ(record["restoreEncoding"], "utf-8");
  EXPECT_EQ(record["expectedAfterExists"], true);
  EXPECT_EQ(record["expectedAfterContentSha256"], agent::content_sha256_hex("one\nthree\n"));

  // About 300,000 bytes of diff: cut at 204,800 bytes.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line number " + std::to_string(i) + "\n";
  json::Value large = tool_call(ws, {"--agent"}, "write_file",
                                json::write_compact(json::Value{{"path", "big.txt"}, {"contents", big}}));
  ASSERT_EQ(large["changes"].size(), 1u);
  const std::string diff = large["changes"][0]["unifiedDiff"];
  EXPECT_GT(agent::unified_file_diff("big.txt", std::nullopt, std::nullopt, big).size(), 290000u);
  EXPECT_EQ(diff.size(), 204800u + std::string("\n... diff truncated ...\n").size());
  EXPECT_TRUE(diff.ends_with("\n... diff truncated ...\n"));
  EXPECT_EQ(large["changes"][0]["truncated"], true);
}

TEST(MirelInvokePatch, ApplyByUtf16OffsetsThenRestore) {
  ToolWorkspace ws;
  const fs::path file = ws.write("emoji.txt", "a\xF0\x9F\x98\x80" "b\n");
  json::Value request{{"proposalId", "patch-1"}, {"sessionId", "s"}, {"messageId", "m"}, {"path", file.string()},
                      {"rangeStart", 3}, {"rangeEnd", 4}, {"expectedText", "b"}, {"replacementText", "c"}};
  json::Value applied = invoke("ai_apply_patch", request);
  ASSERT_TRUE(applied.contains("modifiedFile")) << applied.dump();
  EXPECT_EQ(applied["contents"], "a\xF0\x9F\x98\x80" "c\n");
  EXPECT_EQ(applied["modifiedFile"]["expectedAfterContentSha256"], agent::content_sha256_hex(applied["contents"].get<std::string>()));
  EXPECT_EQ(read_whole_file(file), "a\xF0\x9F\x98\x80" "c\n");
  json::Value stale = invoke("ai_apply_patch", request);
  EXPECT_EQ(stale["stdout"], "");
  EXPECT_NE(stale["stderr"].get<std::string>().find("Patch no longer matches the current file contents"), std::string::npos)
      << stale.dump();

  // The record restores the file byte for byte.
  json::Value record = applied["modifiedFile"];
  json::Value restore{{"files", json::Value::array({record})}};
  json::Value restored = invoke("ai_restore_modified_files", restore);
  ASSERT_TRUE(restored.contains("files")) << restored.dump();
  EXPECT_EQ(read_whole_file(file), "a\xF0\x9F\x98\x80" "b\n");

  // After a user edit the same record conflicts and nothing is touched.
  ws.write("emoji.txt", "user\n");
  json::Value conflict = invoke("ai_restore_modified_files", restore);
  EXPECT_NE(conflict["stderr"].get<std::string>().find(
                "Checkpoint restore conflict: file contents changed after the Agent write: " + file.string()),
            std::string::npos)
      << conflict.dump();
  EXPECT_EQ(read_whole_file(file), "user\n");
}

TEST(MirelInvokePatch, RestoreWhoseThirdFileCannotBeWrittenPutsTheFirstTwoBack) {
  ToolWorkspace ws;
  testing::write_files_for_nobody(ws.root(), {"one", "two", "three"}, "f.txt", "agent\n", "three");
  json::Value files = json::Value::array();
  for (const char* dir : {"one", "two", "three"}) {
    files.push_back(json::Value{{"path", std::string(dir) + "/f.txt"},
                                {"restoreContents", "before\n"},
                                {"restoreEncoding", "utf-8"},
                                {"expectedAfterExists", true},
                                {"expectedAfterContentSha256", agent::content_sha256_hex("agent\n")}});
  }
  json::Value without_workspace = invoke("ai_restore_modified_files", json::Value{{"files", files}});
  EXPECT_NE(without_workspace["stderr"].get<std::string>().find("Restore parent directory does not exist"),
            std::string::npos);
  json::Value answer = invoke("ai_restore_modified_files",
                              json::Value{{"files", files}, {"workspacePath", ws.root().string()}}, true);
  EXPECT_NE(answer["stderr"].get<std::string>().find(
                "Checkpoint restore failed and already-applied files were restored to their preflight state: "),
            std::string::npos)
      << answer.dump();
  for (const char* dir : {"one", "two", "three"})
    EXPECT_EQ(read_whole_file(ws.root() / dir / "f.txt"), "agent\n") << dir;
}

}  // namespace
}  // namespace mirel
