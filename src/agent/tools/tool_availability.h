#pragma once
// Whether a named tool may run in this turn: the catalogue category's rule for the mode and the
// selected model's image input, else the turn's registered plugin, MCP and runtime tools.

#include <string_view>

#include "agent/provider/request_payloads/tool_catalog.h"
#include "agent/tools/tool_context.h"
#include "base/result.h"

namespace mirel::agent::tools {

using provider::ToolCategory;

// The tool's category, or the refusal text ("write_file is only available in Agent mode",
// "Unknown workspace tool: Read_File", …).
Result<ToolCategory> check_tool_availability(const WorkspaceToolContext& context, std::string_view tool_name);

}  // namespace mirel::agent::tools
