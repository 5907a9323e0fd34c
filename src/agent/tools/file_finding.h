#pragma once
// `find_files`: files and folders of the workspace by glob pattern, narrowed by exclude patterns
// and by kind, up to a number of results. The walk skips node_modules, target, .git and dist but
// reads no ignore files; refused files (sensitive names, ignored folders) drop out silently.

#include <filesystem>
#include <string_view>

#include "agent/tools/glob_patterns.h"
#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

ToolResult run_find_files_tool(const WorkspaceToolContext& context, const json::Value& arguments);

// Examines one walked entry and appends {path, kind} when it qualifies; true when `max_results`
// results were already collected (the walk stops and the result is truncated).
bool visit_find_files_entry(const WorkspaceToolContext& context, const std::filesystem::path& path, bool external,
                            bool is_directory, std::string_view kind, const CompiledGlobList& include,
                            const CompiledGlobList& exclude, std::uint64_t max_results, json::Value& results);

// Sorts {path, …} entries by their path text in byte order.
void sort_entries_by_path(json::Value& entries);

}  // namespace mirel::agent::tools
