#pragma once
// The built-in tool handlers, registered by exact tool name in one table. The turn runtime's
// dispatcher and the read-only worker call through it.

#include <span>
#include <string_view>

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_context.h"
#include "core/json/value.h"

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

// Runs the handler of the name with the arguments unchanged, lending the recorder to a writing
// tool; "Unknown workspace tool: {name}" for a name without one.
ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments, ModifiedFileRecorder* recorder = nullptr);

}  // namespace mirel::agent::tools
