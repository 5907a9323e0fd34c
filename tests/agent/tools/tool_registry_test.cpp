// Dispatch by name: built-in names first, then the turn's registered tools, then unknown; the
// read-only dispatcher of parallel batches knows the eight read tools only.

#include <gtest/gtest.h>

#include "agent/tools/tool_registry.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

TEST(ToolDispatch, ByNameBuiltInsFirstThenRegisteredToolsThenUnknown) {
  testing::ToolWorkspace ws;
  ws.write("a.txt", "alpha\n");
  CallableAgentTool first;
  first.function_name = "probe";
  first.plugin_id = "first";
  CallableAgentTool second = first;
  second.plugin_id = "second";
  ws.context.callable_tools = {first, second};
  ToolDispatchServices services;
  services.registered_tool = [](const WorkspaceToolContext&, const ToolCallContext&, const CallableAgentTool& tool,
                                const json::Value&, ModifiedFileRecorder*,
                                const runtime::CancellationToken&) -> ToolResult {
    return WorkspaceToolOutput{json::Value{{"ran", tool.plugin_id}}, "ran"};
  };
  runtime::CancellationToken token;
  auto dispatch = [&](std::string_view name, std::string_view arguments, const ToolDispatchServices& with) {
    auto output = dispatch_workspace_tool(ws.context, ToolCallContext{"s", "m", "c", std::nullopt}, name,
                                          json::parse(arguments).value(), nullptr, token, with);
    return output.ok() ? json::write_compact(output->result) : "error: " + output.error().message;
  };
  EXPECT_EQ(dispatch("probe", "{}", services), R"({"ran":"first"})");
  EXPECT_EQ(dispatch("probe", "{}", {}), "error: Unknown workspace tool: probe");
  EXPECT_EQ(dispatch("Probe", "{}", services), "error: Unknown workspace tool: Probe");
  EXPECT_EQ(dispatch("request_user_choice", "{}", services), "error: Unknown workspace tool: request_user_choice");
  EXPECT_EQ(dispatch("run_command", R"({"command":"ls"})", services), "error: Unknown workspace tool: run_command");
  EXPECT_TRUE(dispatch("read_file", R"({"path":"a.txt"})", services).find("alpha") != std::string::npos);
}

TEST(ToolDispatch, ReadOnlyDispatchRefusesEveryOtherTool) {
  testing::ToolWorkspace ws;
  ws.write("a.txt", "alpha\n");
  EXPECT_TRUE(dispatch_read_only_tool(ws.context, "read_file", json::Value{{"path", "a.txt"}}).ok());
  for (std::string_view name : {"write_file", "list_workspace", "Read_File", "run_command"}) {
    auto output = dispatch_read_only_tool(ws.context, name, json::Value::object());
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().message, "Workspace tool is not safe for parallel execution: " + std::string(name));
  }
}

}  // namespace
}  // namespace mirel::agent::tools
