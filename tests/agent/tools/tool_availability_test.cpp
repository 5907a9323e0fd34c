#include "agent/tools/tool_availability.h"

#include <gtest/gtest.h>

namespace mirel::agent::tools {
namespace {

std::string gate(const WorkspaceToolContext& context, const std::string& name) {
  auto category = check_tool_availability(context, name);
  return category.ok() ? "ok " + std::to_string(static_cast<int>(*category)) : category.error().message;
}

TEST(ToolAvailability, CategoryRulesByModeAndImageInput) {
  CallableAgentTool reader;
  reader.function_name = "plugin_reader";
  CallableAgentTool writer;
  writer.function_name = "plugin_writer";
  writer.writes = true;
  CallableAgentTool shadow;
  shadow.function_name = "write_file";  // a catalogue name: the catalogue rule wins

  WorkspaceToolContext ask;
  ask.callable_tools = {reader, writer, shadow};
  WorkspaceToolContext ask_images = ask;
  ask_images.model_accepts_images = true;
  WorkspaceToolContext agent = ask;
  agent.agent_mode = true;
  WorkspaceToolContext agent_images = agent;
  agent_images.model_accepts_images = true;
  agent_images.knowledge_search_configured = true;

  struct Case {
    const WorkspaceToolContext* context;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {&ask, "read_file", "ok 0"},
      {&ask, "find_files", "ok 1"},
      {&ask, "web_search", "ok 2"},
      {&ask, "write_file", "write_file is only available in Agent mode"},
      {&ask, "open_in_editor", "open_in_editor is only available in Agent mode"},
      {&ask, "run_command", "run_command is only available in Agent mode"},
      {&ask, "plugin_writer", "run_command is only available in Agent mode"},
      {&ask, "plugin_reader", "ok 0"},
      {&ask, "list_windows", "Window capture requires a selected model with image input enabled"},
      {&ask_images, "capture_window", "ok 7"},
      {&ask_images, "capture_html_preview", "capture_html_preview is only available in Agent mode"},
      {&agent, "capture_html_preview", "HTML preview capture requires a selected model with image input enabled"},
      {&agent_images, "capture_html_preview", "ok 8"},
      {&ask, "present_image", "Image presentation requires a selected model with image input enabled"},
      {&ask, "mirel_knowledge_search", "Mirel knowledge base is not configured for this network profile"},
      {&agent_images, "mirel_knowledge_search", "ok 3"},
      {&agent, "write_file", "ok 4"},
      {&agent, "run_command", "ok 5"},
      {&agent, "plugin_writer", "ok 5"},
      {&agent, "show_diff", "ok 6"},
      {&agent, "Read_File", "Unknown workspace tool: Read_File"},
  };
  for (const auto& c : cases) EXPECT_EQ(gate(*c.context, c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace mirel::agent::tools
