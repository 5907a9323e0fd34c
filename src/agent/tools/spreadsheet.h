#pragma once
// The read_xlsx tool: a window of cells of one worksheet (range mode) or a search over cell
// texts and, on request, formulas (query mode), with a summary of every worksheet.

#include <functional>

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// `cancelled` is polled before and after loading and before every worksheet row.
ToolResult run_read_xlsx(const WorkspaceToolContext& context, const json::Value& arguments,
                         const std::function<bool()>& cancelled);

ToolResult run_read_xlsx_tool(const WorkspaceToolContext& context, const json::Value& arguments);

}  // namespace mirel::agent::tools
