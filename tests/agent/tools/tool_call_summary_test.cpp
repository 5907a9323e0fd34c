#include "agent/tools/tool_call_summary.h"

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

TEST(ToolCallSummary, DetailByToolAndArguments) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string summary;
  };
  const std::string q100(100, 'q');
  const Case cases[] = {
      {"read_file", R"({"path":"src/a.c"})", "Workspace tool: read_file src/a.c (id)"},
      {"read_file", R"({"path":""})", "Workspace tool: read_file (id)"},
      {"read_line", R"({"path":"a.c","startLine":2,"endLine":9})", "Workspace tool: read_line a.c:2-9 (id)"},
      {"read_line", R"({"path":"a.c","startLine":2})", "Workspace tool: read_line (id)"},
      {"go_to_definition", R"({"path":"a.c","line":3,"column":4})", "Workspace tool: go_to_definition a.c:3:4 (id)"},
      {"read_many", R"({"files":[]})", "Workspace tool: read_many 0 files (id)"},
      {"read_many", R"({"files":[{}]})", "Workspace tool: read_many 1 file (id)"},
      {"apply_patch", R"({"edits":[1,2]})", "Workspace tool: apply_patch 2 edits (id)"},
      {"update_plan", R"({"items":[1]})", "Workspace tool: update_plan 1 item (id)"},
      {"web_search", "{\"query\":\"" + q100 + "\"}", "Workspace tool: web_search \"" + std::string(60, 'q') + "...\" (id)"},
      {"mirel_knowledge_search", R"({"question":"why"})", "Workspace tool: mirel_knowledge_search \"why\" (id)"},
      {"search_text", R"({"query":"x"})", "Workspace tool: search_text \"x\" in . (id)"},
      {"search_text", R"({"query":"x","path":"src"})", "Workspace tool: search_text \"x\" in src (id)"},
      {"run_command", R"({"command":"git","args":["a","b",3,"c","d","e","f"]})",
       "Workspace tool: run_command git a b c d (id)"},
      {"run_command", R"({"command":"make"})", "Workspace tool: run_command make  (id)"},
      {"capture_window", R"({"windowId":5})", "Workspace tool: capture_window (id)"},
      {"capture_window", R"({"windowId":"0x1F"})", "Workspace tool: capture_window 0x1F (id)"},
      {"git_log", "{}", "Workspace tool: git_log git log (id)"},
      {"open_in_editor", R"({"path":"a"})", "Workspace tool: open_in_editor (id)"},
      {"plugin_x", "[]", "Workspace tool: plugin_x (id)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_call_summary(c.name, "id", json::parse(c.arguments).value()), c.summary) << c.arguments;
  }
  std::string long_command(100, 'c');
  std::string summary = tool_call_summary("run_command", "id", json::Value{{"command", long_command}});
  EXPECT_EQ(summary, "Workspace tool: run_command " + std::string(80, 'c') + "... (id)");
}

}  // namespace
}  // namespace mirel::agent::tools
