#pragma once
// The read-only Git tools: `git_status`, `git_diff` and `git_log` run Git once in the workspace root
// with a fixed argument list and return its output. Outside a Git work tree they succeed with a
// "skipped" result, so a missing repository is not mistaken for an error.

#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

ToolResult run_git_status_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_git_diff_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_git_log_tool(const WorkspaceToolContext& context, const json::Value& arguments);

// A workspace path as Git takes it: workspace-relative with "/" separators. Absolute paths must lie
// inside the workspace; relative ones must not start with "-" or ":" nor contain "..".
Result<std::string> resolve_git_pathspec(const WorkspaceToolContext& context, std::string_view path);
inline Result<std::string> normalize_git_path_argument(const WorkspaceToolContext& context, std::string_view path) {
  return resolve_git_pathspec(context, path);
}
Result<std::vector<std::string>> collect_git_pathspecs(const WorkspaceToolContext& context,
                                                       const std::vector<std::string>& paths);

}  // namespace mirel::agent::tools
