#pragma once
// The workspace reading tools: `list_workspace`, `read_file`, `read_line`, `read_many` and
// `list_symbols`.
// They read only; a failed call leaves nothing behind.

#include <string>

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// Text reads refuse larger files before loading them.
inline constexpr std::uint64_t kAgentTextReadLimit = 50ull * 1024 * 1024;

ToolResult run_list_workspace_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_read_file_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_read_line_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_read_many_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_list_symbols_tool(const WorkspaceToolContext& context, const json::Value& arguments);

// "Unable to inspect file: <error>"
std::string inspect_file_error(const std::string& error);

}  // namespace mirel::agent::tools
