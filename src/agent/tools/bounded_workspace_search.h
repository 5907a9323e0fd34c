#pragma once
// `search_text`: the bounded full-text search over the workspace. It walks the search path (and,
// from the workspace root, the agent convention files), honours Git-style ignore files and the
// tool security rules, keeps the ".ai" archives out of default searches, and ends with a result
// that says openly when the scan was incomplete.

#include "agent/tools/search_budget.h"
#include "agent/tools/tool_context.h"
#include "base/clock.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

ToolResult run_search_text_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                const SearchBudgets& budgets = {}, const Clock& clock = system_clock());

}  // namespace mirel::agent::tools
