// write_file, apply_patch and replace_text on real files in a temporary workspace.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/patch/diff_text.h"
#include "agent/tools/patch_replace.h"
#include "agent/tools/text_replacement.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_registry.h"
#include "agent/tools/tool_workspace.h"
#include "agent/tools/write_file.h"
#include "core/json/json.h"
#include "support/program_run.h"
#include "support/unprivileged.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::ToolWorkspace;

constexpr char kGbkText[] = "\xD6\xD0\xCE\xC4\r\nint a;\r\n";  // 中文, CRLF
constexpr char kMarker[] =
    "[mirel_ai pruned v1: 12 middle chars of this older tool result were removed to save context; run the tool "
    "again if the omitted part is needed.]";

// "error: <text>" or the compact result; the summary goes to `summary` when given.
std::string call(std::string_view name, const WorkspaceToolContext& context, std::string_view arguments,
                 ModifiedFileRecorder* recorder = nullptr, std::string* summary = nullptr) {
  auto output = dispatch_workspace_tool(context, name, json::parse(arguments).value(), recorder);
  if (!output.ok()) return "error: " + output.error().message;
  if (summary) *summary = output->summary;
  return json::write_compact(output->result);
}

struct AgentWorkspace : ToolWorkspace {
  AgentWorkspace() { context.agent_mode = true; }
};

TEST(ReplacementVariants, LineEndingVariantsAndFirstPairWins) {
  ReplacementVariants variants;
  push_replacement_variant(variants, "a", "1");
  push_replacement_variant(variants, "a", "2");
  push_replacement_variant(variants, "b", "3");
  EXPECT_EQ(variants, (ReplacementVariants{{"a", "1"}, {"b", "3"}}));

  auto crlf = replacement_variants_with_crlf("x\r\ny\r\nx\r\ny\r\n", "x\ny", "p\nq");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->old_text, "x\r\ny");
  EXPECT_EQ(crlf->new_text, "p\r\nq");
  EXPECT_EQ(crlf->count, 2u);
  auto lf = replacement_variants_with_crlf("x\ny", "x\r\ny", "z");
  ASSERT_TRUE(lf);
  EXPECT_EQ(lf->old_text, "x\ny");
  EXPECT_EQ(replacement_variants_with_crlf("aaa", "aa", "b")->count, 1u);  // non-overlapping
  EXPECT_FALSE(replacement_variants_with_crlf("abc", "x\ny", "z"));
}

TEST(WriteFile, CreatesAndRewritesInTheFilesEncoding) {
  AgentWorkspace ws;
  ws.write("gbk.txt", kGbkText);
  ws.write("bom.txt", "\xEF\xBB\xBFold\n");
  TurnChangeTracker tracker;
  struct Case {
    std::string arguments;
    std::string result;
    std::string summary;
    std::string file;
    std::string bytes;
  } cases[] = {
      {R"({"path":"new/a.txt","contents":"","createParents":true})",
       R"({"chars":0,"created":true,"encoding":"utf-8","external":false,"path":"new/a.txt","size":0})",
       "Workspace tool result: wrote new/a.txt (0 chars, utf-8)", "new/a.txt", ""},
      {R"({"path":"gbk.txt","contents":"\u6587\r\nint b;\r\n"})",
       R"({"chars":11,"created":false,"encoding":"gbk","external":false,"path":"gbk.txt","size":12})",
       "Workspace tool result: wrote gbk.txt (11 chars, gbk)", "gbk.txt", "\xCE\xC4\r\nint b;\r\n"},
      {R"({"path":"bom.txt","contents":""})",
       R"({"chars":0,"created":false,"encoding":"utf-8-bom","external":false,"path":"bom.txt","size":3})",
       "Workspace tool result: wrote bom.txt (0 chars, utf-8-bom)", "bom.txt", "\xEF\xBB\xBF"},
      {R"({"path":"cp.txt","contents":"\u4e2d","encoding":"CP936"})",
       R"({"chars":1,"created":true,"encoding":"CP936","external":false,"path":"cp.txt","size":2})",
       "Workspace tool result: wrote cp.txt (1 chars, CP936)", "cp.txt", "\xD6\xD0"},
  };
  for (const Case& c : cases) {
    std::string summary;
    EXPECT_EQ(call("write_file", ws.context, c.arguments, &tracker, &summary), c.result) << c.arguments;
    EXPECT_EQ(summary, c.summary);
    EXPECT_EQ(read_whole_file(ws.root() / c.file), c.bytes) << c.file;
  }
  // The recorder keeps the canonical encoding, which a later restore compares with what it reads.
  EXPECT_EQ(tracker.changes().at("cp.txt").expected_after_encoding, "gbk");
  EXPECT_EQ(tracker.changes().at("gbk.txt").restore_contents, "\xE4\xB8\xAD\xE6\x96\x87\r\nint a;\r\n");
  EXPECT_EQ(tracker.changes().at("gbk.txt").restore_encoding, "gbk");
  EXPECT_EQ(tracker.changes().at("new/a.txt").status, AiModifiedFileStatus::added);  // created empty
}

TEST(WriteFile, RefusalsLeaveFilesUntouched) {
  AgentWorkspace ws;
  ws.write("gbk.txt", kGbkText);
  ws.write("utf16.txt", std::string("\xFF\xFE\x41\x00", 4));
  fs::create_directories(ws.root() / "dir");
  const std::string marker_json = json::write_compact(json::Value(kMarker));
  struct Case {
    std::string arguments;
    std::string error;
  } cases[] = {
      {R"([1])", "Workspace tool arguments must be a JSON object"},
      {R"({"contents":"x"})", "write_file requires a path"},
      {R"({"path":3,"contents":"x"})", "Workspace tool argument `path` must be a string"},
      {R"({"path":"a.txt"})", "write_file requires contents"},
      {R"({"path":"a.txt","contents":"x","encoding":"utf-16"})", "write_file encoding must be utf-8, utf-8-bom, or gbk"},
      {R"({"path":"a.txt","contents":"x","createParents":"yes"})", "Workspace tool argument `createParents` must be a boolean"},
      {R"({"path":"a.txt","contents":)" + marker_json + "}",
       "write_file contents must be a real file body, not a pruned history placeholder; read the current file and write its actual content"},
      {R"({"path":"dir","contents":"x"})", "write_file target is a directory"},
      {R"({"path":"missing/a.txt","contents":"x"})",
       "write_file parent directory does not exist: missing. Retry with createParents=true only when the requested path is intentional"},
      {R"({"path":"utf16.txt","contents":"x"})", "UTF-16 files are not supported in this milestone"},
      {R"({"path":"gbk.txt","contents":"\ud83d\ude00"})", "Contents cannot be encoded as GBK without replacement characters"},
      {R"({"path":"node_modules/x.js","contents":"x","createParents":true})",
       "Workspace tool access to ignored directories is not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("write_file", ws.context, c.arguments), "error: " + c.error) << c.arguments;
  EXPECT_EQ(read_whole_file(ws.root() / "gbk.txt"), kGbkText);
  EXPECT_FALSE(fs::exists(ws.root() / "missing"));
  EXPECT_FALSE(fs::exists(ws.root() / "node_modules"));
  ws.context.agent_mode = false;
  EXPECT_EQ(call("write_file", ws.context, R"({"path":"a.txt","contents":"x"})"),
            "error: write_file is only available in Agent mode");
}

TEST(WriteFile, StrictApprovalAsksForThisExactCall) {
  AgentWorkspace ws;
  ws.context.file_access_mode = FileAccessMode::strict_approval;
  const std::string arguments = R"({"path":"sub/a.txt","contents":"one","createParents":true})";
  std::string asked = call("write_file", ws.context, arguments);
  auto request = parse_external_file_access_marker(asked.substr(std::string("error: ").size()));
  ASSERT_TRUE(request) << asked;
  ASSERT_TRUE(request->approval_key);
  EXPECT_TRUE(request->approval_key->starts_with("workspace-change:"));
  EXPECT_FALSE(fs::exists(ws.root() / "sub"));  // parents only after approval

  ws.context.approved_entries.push_back(*request->approval_key);
  EXPECT_EQ(call("write_file", ws.context, arguments),
            R"({"chars":3,"created":true,"encoding":"utf-8","external":false,"path":"sub/a.txt","size":3})");
  EXPECT_EQ(read_whole_file(ws.root() / "sub/a.txt"), "one");
  // Other contents are another call and ask again.
  std::string again = call("write_file", ws.context, R"({"path":"sub/a.txt","contents":"two","createParents":true})");
  EXPECT_TRUE(parse_external_file_access_marker(again.substr(7))) << again;
  EXPECT_EQ(read_whole_file(ws.root() / "sub/a.txt"), "one");
}

TEST(WriteFile, ExternalTargetIsMarkedInSummary) {
  AgentWorkspace ws;
  ws.context.file_access_mode = FileAccessMode::external_full_access;
  std::string summary;
  const std::string target = (ws.outside() / "out.txt").string();
  std::string result = call("write_file", ws.context, R"({"path":")" + target + R"(","contents":"x"})", nullptr, &summary);
  EXPECT_EQ(summary, "Workspace tool result: wrote external file " + target + " (1 chars, utf-8)");
  EXPECT_EQ(json::parse(result).value()["external"], true);
}

TEST(ApplyPatch, ShapeIsCheckedBeforeAnyFile) {
  AgentWorkspace ws;
  auto edit_list = [](int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + R"({"path":"none.txt","oldText":"a","newText":"b"})";
    return list + "]";
  };
  const std::string edits51 = edit_list(51);
  const std::string fifty = edit_list(50);
  struct Case {
    std::string arguments;
    std::string path;
    std::string expected;
  } cases[] = {
      {R"([])", "argument", "JSON object"},
      {R"({"path":"a.txt"})", "edits", "non-empty array of edit objects"},
      {R"({"edits":[]})", "edits", "non-empty array within the edit limit"},
      {R"({"edits":)" + edits51 + "}", "edits", "non-empty array within the edit limit"},
      {R"({"edits":[{"path":"x","oldText":"a","newText":""},7]})", "edits[1]", "JSON object"},
      {R"({"edits":[{"path":"x","oldText":"a","newText":"b"},{},{},{"path":"  ","oldText":"a","newText":"b"}]})",
       "edits[1].path", "non-empty workspace-relative path string"},
      {R"({"edits":[{"path":"x","oldText":"","newText":"b"}]})", "edits[0].oldText", "non-empty exact existing text string"},
      {R"({"edits":[{"path":"x","oldText":"a"}]})", "edits[0].newText", "replacement string, including an empty string"},
      {R"({"edits":[{"path":"x","oldText":"a","newText":"b","replaceAll":"yes"}]})", "edits[0].replaceAll", "boolean"},
      // The last edit's shape error wins over the missing file of the first.
      {R"({"edits":[{"path":"none.txt","oldText":"a","newText":"b"},{"path":"x","oldText":"a","newText":3}]})",
       "edits[1].newText", "replacement string, including an empty string"},
  };
  for (const Case& c : cases) {
    std::string error = call("apply_patch", ws.context, c.arguments);
    ASSERT_TRUE(error.starts_with("error: APPLY_PATCH_SCHEMA_ERROR: {")) << error;
    json::Value object = json::parse(error.substr(std::string("error: APPLY_PATCH_SCHEMA_ERROR: ").size())).value();
    EXPECT_EQ(object, apply_patch_schema_error(c.path, c.expected)) << c.arguments;
  }
  EXPECT_EQ(call("apply_patch", ws.context, R"({"edits":)" + fifty + "}"),
            "error: Workspace path does not exist: none.txt");
  EXPECT_EQ(apply_patch_schema_error_text("argument", "JSON object"),
            R"(APPLY_PATCH_SCHEMA_ERROR: {"argumentPath":"argument","expected":"JSON object","instruction":"Every edit must contain its own path, oldText and newText. A top-level path does not apply to edits. Return a corrected provider-native apply_patch call. Empty newText is allowed. Do not guess a target or execute this placeholder example.","kind":"apply_patch_schema","requiredShape":{"edits":[{"newText":"<replacement text>","oldText":"<exact existing text>","path":"<the intended workspace-relative file>"}]},"retryable":true})");
}

TEST(ApplyPatch, EditsInMemoryThenWritesEachFileOnceInItsEncoding) {
  AgentWorkspace ws;
  ws.write("crlf.c", "int a;\r\nint b;\r\nint c;\r\n");
  ws.write("gbk.txt", kGbkText);
  ws.write("bom.md", "\xEF\xBB\xBFtitle\nbody\n");
  ws.write("mixed.txt", "one\r\ntwo\nthree\r\n");
  TurnChangeTracker tracker;
  const std::string absolute = (ws.root() / "crlf.c").string();
  std::string summary;
  std::string result = call("apply_patch", ws.context, R"({"edits":[
      {"path":"crlf.c","oldText":"int a;\nint b;","newText":"int x;\nint y;"},
      {"path":")" + absolute + R"(","oldText":"int x;","newText":"long x;","replaceAll":null},
      {"path":"gbk.txt","oldText":"\u4e2d","newText":"\u6587"},
      {"path":"bom.md","oldText":"body","newText":""},
      {"path":"mixed.txt","oldText":"two\nthree","newText":"2\n3"}]})", &tracker, &summary);
  EXPECT_EQ(summary, "Workspace tool result: applied 5 patch edits across 4 files");
  EXPECT_EQ(result, R"({"edits":5,"files":[)"
                    R"({"chars":25,"encoding":"utf-8","external":false,"path":"crlf.c","replacements":2},)"
                    R"({"chars":12,"encoding":"gbk","external":false,"path":"gbk.txt","replacements":1},)"
                    R"({"chars":7,"encoding":"utf-8-bom","external":false,"path":"bom.md","replacements":1},)"
                    R"({"chars":10,"encoding":"utf-8","external":false,"path":"mixed.txt","replacements":1}]})");
  EXPECT_EQ(read_whole_file(ws.root() / "crlf.c"), "long x;\r\nint y;\r\nint c;\r\n");
  EXPECT_EQ(read_whole_file(ws.root() / "gbk.txt"), "\xCE\xC4\xCE\xC4\r\nint a;\r\n");
  EXPECT_EQ(read_whole_file(ws.root() / "bom.md"), "\xEF\xBB\xBFtitle\n\n");
  EXPECT_EQ(read_whole_file(ws.root() / "mixed.txt"), "one\r\n2\n3\r\n");  // the LF variant matched as given
  ASSERT_EQ(tracker.changes().size(), 4u);
  EXPECT_EQ(tracker.changes().at("crlf.c").unified_diff,
            "--- a/crlf.c\n+++ b/crlf.c\n@@ -1,3 +1,3 @@\n-int a;\r\n-int b;\r\n+long x;\r\n+int y;\r\n int c;\r\n");
}

TEST(ApplyPatch, MatchFailuresAndApprovalChangeNothing) {
  AgentWorkspace ws;
  ws.write("a.txt", "x x x\n");
  ws.write("dist/b.txt", "x");
  fs::create_directories(ws.root() / "dir");
  const std::string marker_json = json::write_compact(json::Value(kMarker));
  struct Case {
    std::string edits;
    std::string error;
  } cases[] = {
      {R"([{"path":"a.txt","oldText":"y","newText":"z"}])", "apply_patch oldText was not found in a.txt"},
      {R"([{"path":"a.txt","oldText":"x","newText":"z"}])",
       "apply_patch oldText matched 3 times in a.txt; provide a more specific oldText or set replaceAll true"},
      {R"([{"path":"dir","oldText":"x","newText":"z"}])", "apply_patch target is not a file"},
      {R"([{"path":"dist/b.txt","oldText":"x","newText":"z"}])", "Workspace tool access to ignored directories is not allowed"},
      {R"([{"path":"a.txt","oldText":"x x x","newText":)" + marker_json + "}]",
       "apply_patch edit newText must be a real file body, not a pruned history placeholder; read the current file and write its actual content"},
      {R"([{"path":"a.txt","oldText":"x x x","newText":"```\n)" + std::string(kMarker) + R"(\n```"},{"path":"a.txt","oldText":"q","newText":""}])",
       "apply_patch oldText was not found in a.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("apply_patch", ws.context, R"({"edits":)" + c.edits + "}"), "error: " + c.error) << c.edits;
  EXPECT_EQ(read_whole_file(ws.root() / "a.txt"), "x x x\n");

  ws.context.file_access_mode = FileAccessMode::strict_approval;
  const std::string all = R"({"edits":[{"path":"a.txt","oldText":"x","newText":"y","replaceAll":true}]})";
  std::string asked = call("apply_patch", ws.context, all);
  auto request = parse_external_file_access_marker(asked.substr(7));
  ASSERT_TRUE(request && request->approval_key) << asked;
  EXPECT_EQ(read_whole_file(ws.root() / "a.txt"), "x x x\n");
  ws.context.approved_entries.push_back(*request->approval_key);
  EXPECT_EQ(call("apply_patch", ws.context, all),
            R"({"edits":1,"files":[{"chars":6,"encoding":"utf-8","external":false,"path":"a.txt","replacements":3}]})");
  ws.context.agent_mode = false;
  EXPECT_EQ(call("apply_patch", ws.context, all), "error: apply_patch is only available in Agent mode");
}

// The second of three files sits in a folder that "nobody" may not create files in.
TEST(ApplyPatch, FailedSecondWriteRestoresTheFirstAndLeavesTheThird) {
  AgentWorkspace ws;
  testing::write_files_for_nobody(ws.root(), {"one", "two", "three"}, "f.txt", "old\n", "two");
  TurnChangeTracker tracker;
  std::string answer = testing::run_as_nobody([&] {
    return call("apply_patch", ws.context, R"({"edits":[{"path":"one/f.txt","oldText":"old","newText":"new"},
        {"path":"two/f.txt","oldText":"old","newText":"new"},{"path":"three/f.txt","oldText":"old","newText":"new"}]})",
                &tracker);
  });
  EXPECT_TRUE(answer.starts_with("error: Unable to apply patch; written files were restored where possible: Unable to save file: "))
      << answer;
  for (const char* name : {"one/f.txt", "two/f.txt", "three/f.txt"}) EXPECT_EQ(read_whole_file(ws.root() / name), "old\n");
  EXPECT_TRUE(tracker.changes().empty());
}

TEST(ReplaceText, ArgumentsMatchesAndEncodings) {
  AgentWorkspace ws;
  ws.write("a.txt", "aaa b b b\n");
  ws.write("gbk.txt", kGbkText);
  ws.write("crlf.txt", "p\r\nq\r\n");
  struct Case {
    std::string arguments;
    std::string outcome;
    std::string summary;
  } cases[] = {
      {R"({"path":"a.txt","newText":"x"})", "error: replace_text requires oldText", ""},
      {R"({"path":"a.txt","oldText":null,"newText":"x"})", "error: replace_text requires oldText", ""},
      {R"({"path":"a.txt","oldText":1,"newText":"x"})", "error: Workspace tool argument `oldText` must be a string", ""},
      {R"({"path":"a.txt","oldText":"a"})", "error: replace_text requires newText", ""},
      {R"({"path":"a.txt","oldText":"a","newText":"x","replaceAll":1})",
       "error: Workspace tool argument `replaceAll` must be a boolean", ""},
      {R"({"path":"a.txt","oldText":"","newText":"x"})", "error: replace_text oldText cannot be empty", ""},
      {R"({"path":"","oldText":"a","newText":"x"})", "error: Workspace tool path cannot be empty", ""},
      {R"({"path":"a.txt","oldText":"zz","newText":"x"})", "error: replace_text oldText was not found", ""},
      {R"({"path":"a.txt","oldText":" b","newText":"x"})",
       "error: replace_text oldText matched 3 times; provide a more specific oldText or set replaceAll true", ""},
      {R"({"path":"a.txt","oldText":"aa","newText":"c","replaceAll":true})",
       R"({"chars":9,"encoding":"utf-8","external":false,"path":"a.txt","replacements":1})",
       "Workspace tool result: replaced text in a.txt (1 replacement)"},
      {R"({"path":"a.txt","oldText":" b","newText":"","replaceAll":true})",
       R"({"chars":3,"encoding":"utf-8","external":false,"path":"a.txt","replacements":3})",
       "Workspace tool result: replaced text in a.txt (3 replacements)"},
      {R"({"path":"gbk.txt","oldText":"int a;","newText":"\u4e2d"})",
       R"({"chars":7,"encoding":"gbk","external":false,"path":"gbk.txt","replacements":1})",
       "Workspace tool result: replaced text in gbk.txt (1 replacement)"},
      {R"({"path":"crlf.txt","oldText":"p\nq","newText":"r\ns"})",
       R"({"chars":6,"encoding":"utf-8","external":false,"path":"crlf.txt","replacements":1})",
       "Workspace tool result: replaced text in crlf.txt (1 replacement)"},
  };
  TurnChangeTracker tracker;
  for (const Case& c : cases) {
    std::string summary;
    EXPECT_EQ(call("replace_text", ws.context, c.arguments, &tracker, &summary), c.outcome) << c.arguments;
    EXPECT_EQ(summary, c.summary);
  }
  EXPECT_EQ(read_whole_file(ws.root() / "a.txt"), "ca\n");
  EXPECT_EQ(read_whole_file(ws.root() / "gbk.txt"), "\xD6\xD0\xCE\xC4\r\n\xD6\xD0\r\n");
  EXPECT_EQ(read_whole_file(ws.root() / "crlf.txt"), "r\r\ns\r\n");
  EXPECT_EQ(tracker.changes().at("a.txt").restore_contents, "aaa b b b\n");
  EXPECT_EQ(tracker.change_count(), 4u);
}

}  // namespace
}  // namespace mirel::agent::tools
