#pragma once
// `update_plan`: the model publishes its working plan. The handler only checks and normalises the
// steps; the plan lives in the result and nothing is stored.

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

ToolResult run_update_plan_tool(const WorkspaceToolContext& context, const json::Value& arguments);

}  // namespace mirel::agent::tools
