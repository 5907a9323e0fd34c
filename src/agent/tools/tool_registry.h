#pragma once
// The built-in tool handlers, registered by exact tool name in one table, and the dispatch of one
// call by its name: a built-in name runs its handler (a registered tool of the same name never
// runs), any other name the first registered plugin, MCP or Runtime Agent Tool of that function
// name, and a name found nowhere fails with "Unknown workspace tool: {name}".

#include <functional>
#include <span>
#include <string_view>

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_call_runner.h"
#include "agent/tools/tool_context.h"
#include "core/json/value.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent::tools {

using WorkspaceToolHandler = ToolResult (*)(const WorkspaceToolContext&, const json::Value&);
// The file-writing tools also take the turn's change recorder (null when the turn tracks none).
using RecordingToolHandler = ToolResult (*)(const WorkspaceToolContext&, const json::Value&, ModifiedFileRecorder*);

struct WorkspaceToolEntry {
  std::string_view name;
  WorkspaceToolHandler handler;
  RecordingToolHandler recording_handler = nullptr;
};

std::span<const WorkspaceToolEntry> workspace_tool_handlers();
// Exact, case-sensitive; nullptr for a name without a built-in handler.
WorkspaceToolHandler find_workspace_tool_handler(std::string_view name);
// Whether the name is one of the built-in tools of the catalogue (with or without a handler here).
bool is_builtin_workspace_tool(std::string_view name);

// Runs the handler of the name with the arguments unchanged, lending the recorder to a writing
// tool; "Unknown workspace tool: {name}" for a name without one. The spreadsheet tools and the
// search poll the context's cancellation flag.
ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments, ModifiedFileRecorder* recorder = nullptr);

// The tools that live with other parts of the agent, handed to the dispatcher by the turn. A tool
// whose service is not installed fails as unknown.
struct ToolDispatchServices {
  // run_command: its argument guard (which knows the tracker's protected workbooks), then the
  // command tool.
  std::function<ToolResult(const WorkspaceToolContext&, const ToolCallContext&, const json::Value& arguments,
                           TurnChangeTracker* tracker, const runtime::CancellationToken&)>
      run_command;
  // A registered plugin agent tool, MCP tool or Runtime Agent Tool.
  std::function<ToolResult(const WorkspaceToolContext&, const ToolCallContext&, const CallableAgentTool& tool,
                           const json::Value& arguments, ModifiedFileRecorder* recorder,
                           const runtime::CancellationToken&)>
      registered_tool;
};

// The real run_command service: the guard of the workbooks the tracker protects, then the command
// tool (which records the declared files it changed with the tracker).
ToolResult run_guarded_command_tool(const WorkspaceToolContext& context, const ToolCallContext& call,
                                    const json::Value& arguments, TurnChangeTracker* tracker,
                                    const runtime::CancellationToken& token);

// The turn's dispatch of one call. After a successful edit_xlsx the edited workbook (the result's
// `sourcePath`, resolved against the workspace) joins the tracker's protected sources.
ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, const ToolCallContext& call,
                                   std::string_view name, const json::Value& arguments, TurnChangeTracker* tracker,
                                   const runtime::CancellationToken& token, const ToolDispatchServices& services);

// The handler of a parallel batch: the eight read tools only; any other name fails with
// "Workspace tool is not safe for parallel execution: {name}".
ToolResult dispatch_read_only_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments);

}  // namespace mirel::agent::tools
