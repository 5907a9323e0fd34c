#pragma once
// The create_xlsx tool (Agent mode only): a new workbook from a JSON description, written
// beside its target, moved into place without ever replacing a file, reopened and verified.

#include <functional>

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// `cancelled` is polled before the build, after the approval and before the final move.
ToolResult run_create_xlsx(const WorkspaceToolContext& context, const json::Value& arguments,
                           const std::function<bool()>& cancelled);

ToolResult run_create_xlsx_tool(const WorkspaceToolContext& context, const json::Value& arguments);

}  // namespace mirel::agent::tools
