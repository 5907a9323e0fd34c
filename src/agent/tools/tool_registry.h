#pragma once
// The built-in tool handlers, registered by exact tool name in one table. The turn runtime's
// dispatcher and the read-only worker call through it.

#include <span>
#include <string_view>

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

using WorkspaceToolHandler = ToolResult (*)(const WorkspaceToolContext&, const json::Value&);

struct WorkspaceToolEntry {
  std::string_view name;
  WorkspaceToolHandler handler;
};

std::span<const WorkspaceToolEntry> workspace_tool_handlers();
// Exact, case-sensitive; nullptr for a name without a built-in handler.
WorkspaceToolHandler find_workspace_tool_handler(std::string_view name);

// Runs the handler of the name with the arguments unchanged; "Unknown workspace tool: {name}"
// for a name without one.
ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments);

}  // namespace mirel::agent::tools
