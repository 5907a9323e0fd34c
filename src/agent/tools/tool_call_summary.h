#pragma once
// The one-line, human-readable summary of a tool call: "Workspace tool: {name}{detail} ({id})".
// Never fails and never reads the workspace.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace mirel::agent::tools {

std::string tool_call_summary(std::string_view tool_name, std::string_view call_id, const json::Value& arguments);

// The text cut to 60 characters ("..." when cut), in double quotes.
std::string quoted_summary_text(std::string_view text);
std::string pluralize_edits(std::size_t count);
std::string pluralize_files(std::size_t count);
std::string pluralize_items(std::size_t count);
// The first four string elements joined with one blank; other elements are skipped.
std::string join_summary_args(const json::Value& array);

}  // namespace mirel::agent::tools
