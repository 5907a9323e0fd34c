#include "agent/context/context_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "agent/context/context_blocks.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

// A workspace of 81 root entries besides the four skipped names, a 6,001-character AGENTS.md of
// 100 lines and two skills.
struct FixtureWorkspace {
  testing::TempDir dir;
  fs::path root;

  FixtureWorkspace() {
    root = fs::canonical(dir.path()) / "ws";
    for (const char* skipped : {"node_modules/a.js", "target/b", ".git/HEAD", "dist/c.js"}) write(skipped, "x");
    for (int i = 0; i < 77; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file_%02d.c", i);
      write(name, "int x;\n");
    }
    write("src/main.c", "int main(void) { return 0; }\n");
    write(".ai/skills/beta/SKILL.md", "---\nname: beta\n---\nBeta.\n");
    write(".ai/skills/alpha/SKILL.md", "---\nname: alpha\n---\nAlpha.\n");
    std::string agents;
    for (int i = 0; i < 100; ++i) agents += "rule " + std::to_string(i % 10) + std::string(53, '-') + "\n";
    agents += "Z";  // 6,001 characters
    write("AGENTS.md", agents);
    write("notes/readme.md", "first line\r\nsecond line\n");
    // One entry per folder level, so the walk's order does not depend on the file system.
    write("notes/deep/inner/leaf.txt", "leaf");
    write("notes/deep/node_modules/hidden.js", "x");
  }
  void write(const std::string& relative, std::string_view bytes) const {
    fs::path target = root / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << bytes;
  }
};

AiContextPayload full_payload(const fs::path& root) {
  const std::string r = root.string();
  AiContextPayload payload;
  payload.workspace_path = r;
  payload.current_file = AiFileContext{r + "/src/main.c", "main.c", "C", 28, true, false};
  AiSelectionContext selection;
  selection.path = r + "/src/main.c";
  selection.start_line = 1;
  selection.start_column = 5;
  selection.end_line = 1;
  selection.end_column = 9;
  selection.original_length = 4;
  selection.truncated = true;
  payload.selection = selection;
  for (int i = 0; i < 6; ++i) {
    payload.open_tabs.push_back({r + "/file_0" + std::to_string(i) + ".c", "file_0" + std::to_string(i) + ".c", "C", i == 0});
    payload.search_results.push_back({r + "/file_0" + std::to_string(i) + ".c", static_cast<std::size_t>(i + 1), 3,
                                      i == 0 ? std::string(130, 'p') : "int x;"});
  }
  for (int i = 0; i < 9; ++i) {
    agent_config::AiSlashCommandSelection command;
    command.name = "cmd" + std::to_string(i);
    command.label = "Command " + std::to_string(i);
    command.prompt = "Do " + std::to_string(i);
    payload.slash_commands.push_back(command);
  }
  auto reference = [](std::string kind, std::string label, std::string path) {
    AiContextReference ref;
    ref.kind = std::move(kind);
    ref.label = std::move(label);
    ref.path = std::move(path);
    return ref;
  };
  payload.references.push_back(reference("file", "readme", r + "/notes/readme.md"));
  payload.references.push_back(reference("directory", "deep", r + "/notes/deep"));
  AiContextReference excerpt = reference("selection", "main", r + "/src/main.c");
  excerpt.start_line = 1;
  excerpt.start_column = 1;
  excerpt.end_line = 2;
  excerpt.end_column = 3;
  excerpt.language_name = "C";
  excerpt.text = "int main(void)\r\n{\n";
  excerpt.original_length = 40;
  payload.references.push_back(excerpt);
  AiContextReference review = reference("static_review", "lint", r + "/src/main.c");
  review.text = std::string(12000, 'r');
  review.truncated = true;
  payload.references.push_back(review);
  payload.references.push_back(reference("file", "folder", r + "/src"));
  payload.references.push_back(reference("file", "missing", r + "/missing.c"));
  payload.references.push_back(reference("directory", "not a folder", r + "/AGENTS.md"));
  payload.references.push_back(reference("link", "other", "https://example.com"));
  payload.references.push_back(reference("directory", "empty", r + "/notes/empty"));
  fs::create_directories(root / "notes" / "empty");
  payload.references.push_back(reference("file", "bad", r + "/notes/bad.txt"));
  std::ofstream(root / "notes" / "bad.txt", std::ios::binary) << std::string_view("\xff\xfe\x00\x41", 4);
  payload.references.push_back(reference("file", "eleventh", r + "/file_00.c"));
  payload.references.push_back(reference("file", "twelfth", r + "/file_01.c"));

  AiRuntimeRecoveryContext recovery;
  recovery.previous_message_id = "msg-1";
  recovery.previous_turn_id = " turn-1 ";
  recovery.phase = "  ";
  recovery.event_count = 20;
  recovery.completed_tool_results = 5;
  recovery.failed_tool_results = 1;
  for (int i = 0; i < 13; ++i) recovery.modified_files.push_back("src/m" + std::to_string(i) + ".c");
  AiRuntimeRecoveryEvent safe;
  safe.id = "e5";
  safe.type = "tool_result";
  safe.tool_name = "read_file";
  recovery.last_safe_event = safe;
  for (int i = 0; i < 9; ++i) {
    AiRuntimeRecoveryEvent event;
    event.id = "e" + std::to_string(i);
    event.type = "tool_result";
    event.created_at = 1000 + i;
    if (i > 0) {
      event.tool_name = " write_file ";
      event.ok = i % 2 == 0;
      event.tool_call_id = "call-" + std::to_string(i);
      event.action_key = "key-" + std::to_string(i);
      event.text = i == 1 ? " " + std::string(300, 't') : "done";
    } else {
      event.text = "  ";
    }
    recovery.recent_events.push_back(event);
  }
  payload.runtime_recovery = recovery;
  return payload;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Compares with a golden text in which "{root}" stands for the workspace; MIREL_UPDATE_GOLDEN=1
// writes it instead.
void expect_golden(const std::string& name, const std::string& text, const fs::path& root) {
  fs::path file = fs::path(MIREL_TEST_FIXTURES) / "context" / name;
  std::string actual = replace_all(text, root.string(), "{root}");
  if (std::getenv("MIREL_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << name;
}

TEST(ContextText, FullPayloadMatchesTheGoldenTexts) {
  FixtureWorkspace workspace;
  AiContextPayload payload = full_payload(workspace.root);
  expect_golden("context_text_en.txt", build_workspace_context(payload, true), workspace.root);
  expect_golden("context_text_zh.txt", build_workspace_context(payload, false), workspace.root);
  expect_golden("reference_context_zh.txt", build_reference_context_text(payload, false), workspace.root);

  std::string blocks;
  for (const auto& [id, block] : build_editor_context_blocks(payload, true)) {
    blocks += "== " + id + " " + context_block_json(block).dump() + "\n";
  }
  expect_golden("context_blocks_en.txt", blocks, workspace.root);
}

TEST(ContextText, WorkspaceListingLimitsAndProbingRules) {
  FixtureWorkspace workspace;
  auto listing = list_workspace_root(workspace.root);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->names.size(), 80u);
  EXPECT_TRUE(listing->truncated);
  EXPECT_EQ(listing->names.front(), ".ai/");
  EXPECT_EQ(listing->names.back(), "notes/");  // "src/" is the 81st
  EXPECT_EQ(list_workspace_root(workspace.root / "nowhere").error().message.substr(0, 26), "Unable to list workspace: ");
  EXPECT_EQ(find_workspace_agents_file(workspace.root), workspace.root / "AGENTS.md");

  AiContextPayload empty;
  EXPECT_EQ(build_workspace_context(empty, true), "");
  AiContextPayload blank;
  blank.workspace_path = "  ";
  EXPECT_EQ(build_workspace_context(blank, true), "");
  AiContextPayload on_file;
  on_file.workspace_path = (workspace.root / "AGENTS.md").string();
  EXPECT_EQ(build_workspace_context(on_file, true), "- Workspace: " + *on_file.workspace_path);

  // A code review shows the workspace and the scope, no probing; batch numbers count from 1.
  AiContextPayload review;
  review.workspace_path = workspace.root.string();
  review.task_kind = AgentTaskKind::code_review;
  CodeReviewScope scope;
  scope.batch_files = {"a.c", "b.c"};
  scope.reviewed_files = {"z.c"};
  scope.partial_files = {"p.c", "q.c"};
  scope.total_files = 9;
  scope.omitted_count = 3;
  scope.next_batch_available = true;
  review.review_scope = scope;
  EXPECT_EQ(build_workspace_context(review, true),
            "- Workspace: " + workspace.root.string() +
                "\n- Review scope: batch 1/1 of 9 files; 2 files in this batch\n- Reviewed files before this batch: 1\n"
                "- Partial coverage: 2 files (p.c, q.c)\n- Files not covered: 3\n"
                "- Later batches require the user to choose Review next batch explicitly; do not expand the scope.");
  EXPECT_EQ(build_workspace_context(review, false),
            "- 工作区：" + workspace.root.string() +
                "\n- 审查范围：第 1/1 批，共 9 个文件；本批 2 个文件\n- 已审查文件：1\n- 部分覆盖：2 个文件（p.c, q.c）\n"
                "- 未覆盖文件：3 个\n- 后续批次需要用户明确选择“审查下一批”，不要自行扩展范围。");
}

TEST(ContextText, HugeFilesAreNotReadWhole) {
  testing::TempDir dir;
  fs::path huge = dir.write("huge.log", "x");
  fs::resize_file(huge, (32u << 20) + 1);  // sparse
  EXPECT_EQ(read_context_text_file(huge).error().message, "File is too large to include as context (33554433 bytes)");
  AiContextPayload payload;
  AiContextReference reference;
  reference.kind = "file";
  reference.label = "log";
  reference.path = huge.string();
  payload.references.push_back(reference);
  EXPECT_EQ(build_workspace_context(payload, true),
            "- Manual references: 1\n  - File: log (" + huge.string() +
                ")\n    Unable to read file: File is too large to include as context (33554433 bytes)");
}

TEST(ContextText, ExcerptsCountCharactersAndKeepLines) {
  std::vector<std::string> lines;
  append_truncation_note(lines, std::string(12000, 'a'), 12000, false, true);
  EXPECT_EQ(lines.front(), "    Content: 12000 chars");
  lines.clear();
  append_truncation_note(lines, "a\r\nb\n", 4, true, false);
  EXPECT_EQ(lines, (std::vector<std::string>{"    内容：4 字符，已截断", "      a", "      b"}));
  lines.clear();
  append_truncation_note(lines, "", 0, false, true);
  EXPECT_EQ(lines, (std::vector<std::string>{"    Content: 0 chars"}));
}

}  // namespace
}  // namespace mirel::agent
