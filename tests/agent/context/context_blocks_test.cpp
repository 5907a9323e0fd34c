#include "agent/context/context_blocks.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using State = ContextBlock::State;

std::map<std::string, State> states(const ContextBlockMap& blocks) {
  std::map<std::string, State> out;
  for (const auto& [id, block] : blocks) out[id] = block.state;
  return out;
}

TEST(ContextBlocks, EditorBlocksAndTheirCollectionStatus) {
  AiContextPayload payload;
  payload.editor_context_status = "available";
  payload.search_results.push_back({"/w/a.c", 3, 1, "int a;"});
  ContextBlockMap blocks = build_editor_context_blocks(payload, false);
  ASSERT_EQ(blocks.size(), 8u);
  EXPECT_EQ(blocks.begin()->first, "editor.currentFile");
  EXPECT_EQ(blocks["editor.searchResults"], ContextBlock::set_to("- 搜索结果：1\n  - /w/a.c:3:1 int a;"));
  for (const auto& [id, state] : states(blocks)) {
    if (id != "editor.searchResults") {
      EXPECT_EQ(state, State::clear) << id;
    }
  }

  payload.editor_context_status.reset();
  blocks = build_editor_context_blocks(payload, true);
  EXPECT_EQ(blocks["editor.currentFile"], ContextBlock::unknown_because("not_collected"));
  EXPECT_EQ(blocks["editor.searchResults"].state, State::set);
  EXPECT_EQ(blocks["workspace.identity"].state, State::clear);
  payload.editor_context_status = "absent";
  EXPECT_EQ(build_editor_context_blocks(payload, true)["editor.selection"].state, State::clear);
  EXPECT_EQ(context_block_json(ContextBlock::unknown_because("read_failed")).dump(),
            R"({"reason":"read_failed","state":"unknown"})");
}

TEST(ContextBlocks, WorkspaceBlocks) {
  testing::TempDir dir;
  std::filesystem::path root = std::filesystem::canonical(dir.path());
  dir.write("main.c", "int main;");
  AiContextPayload payload;
  payload.editor_context_status = "available";
  payload.workspace_path = root.string() + "/.";
  ContextBlockMap blocks = build_editor_context_blocks(payload, true);
  EXPECT_EQ(blocks["workspace.identity"], ContextBlock::set_to(root.string()));
  EXPECT_EQ(blocks["workspace.overview"], ContextBlock::set_to("Workspace root entries:\nmain.c"));
  EXPECT_EQ(blocks["workspace.agents"].state, State::clear);
  EXPECT_EQ(blocks["workspace.skills"], ContextBlock::set_to(""));

  dir.write("agents.MD", "Be brief.");
  dir.write(".ai/skills/zeta/SKILL.md", "---\nname: zeta\n---\n");
  dir.write(".ai/skills/alpha/SKILL.md", "---\nname: alpha\n---\n");
  blocks = build_editor_context_blocks(payload, true);
  EXPECT_EQ(blocks["workspace.agents"],
            ContextBlock::set_to("Workspace AGENTS.md: " + root.string() + "/agents.MD (9 chars)\nBe brief."));
  EXPECT_EQ(blocks["workspace.skills"], ContextBlock::set_to("alpha, zeta"));

  payload.workspace_path = root.string() + "/main.c";
  blocks = build_editor_context_blocks(payload, true);
  for (const char* id : {"workspace.identity", "workspace.overview", "workspace.agents", "workspace.skills"}) {
    EXPECT_EQ(blocks[id], ContextBlock::unknown_because("workspace_unavailable")) << id;
  }
  EXPECT_EQ(blocks["editor.currentFile"].state, State::clear);

  // A code review only names the workspace, exactly as received.
  payload.workspace_path = " " + root.string() + " ";
  payload.task_kind = AgentTaskKind::code_review;
  payload.review_scope = CodeReviewScope{};
  payload.editor_context_status.reset();
  blocks = build_editor_context_blocks(payload, true);
  EXPECT_EQ(blocks["workspace.identity"], ContextBlock::set_to(" " + root.string() + " "));
  for (const auto& [id, state] : states(blocks)) {
    if (id != "workspace.identity") {
      EXPECT_EQ(state, State::clear) << id;
    }
  }
}

}  // namespace
}  // namespace mirel::agent
