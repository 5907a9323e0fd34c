#pragma once
// `write_file`: creates a text file or replaces its whole contents, in UTF-8, UTF-8 with a byte
// order mark or GBK, keeping an existing file's encoding unless told otherwise. Agent mode only;
// strict approval mode asks for this exact call first. The write replaces the file atomically.

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// `recorder` (may be null) hears of the write once it succeeded.
ToolResult run_write_file_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                               ModifiedFileRecorder* recorder);
ToolResult run_write_file_tool(const WorkspaceToolContext& context, const json::Value& arguments);


}  // namespace mirel::agent::tools
