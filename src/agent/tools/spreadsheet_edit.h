#pragma once
// The edit_xlsx tool (Agent mode only): changes an existing workbook into a new file beside it
// (or at `outputPath`), never touching the source. Only the edited worksheet parts are
// rewritten; every other part is copied byte for byte, and the result is reopened to prove the
// edits are there.

#include <filesystem>
#include <functional>

#include "agent/tools/tool_context.h"
#include "agent/tools/tool_paths.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// `cancelled` is polled before reading, inside the sheet operations, after the approval, before
// every archive entry and before the final move.
ToolResult run_edit_xlsx(const WorkspaceToolContext& context, const json::Value& arguments,
                         const std::function<bool()>& cancelled);

ToolResult run_edit_xlsx_tool(const WorkspaceToolContext& context, const json::Value& arguments);

// The first free "<stem>_modified.xlsx", "<stem>_modified_2.xlsx" … "<stem>_modified_1000.xlsx"
// beside the source, each candidate resolved for writing.
Result<ResolvedToolPath> default_edit_output_path(const WorkspaceToolContext& context,
                                                  const std::filesystem::path& source);

}  // namespace mirel::agent::tools
