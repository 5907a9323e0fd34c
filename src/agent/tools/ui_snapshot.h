#pragma once
// `ui_snapshot`: a text view of a web page under development, from a localhost address or a file
// of the workspace: its title, a plain-text preview and the start of the HTML source (marked as
// source text nobody looked at). An image file comes back as an image attachment.
//
// Only loopback hosts are fetched, and a redirect is followed only while it stays on a loopback
// host; otherwise the redirect answer itself is the page. At most 2 MiB of a body or file is read.

#include <chrono>

#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr std::chrono::milliseconds kUiSnapshotTimeout{10'000};
inline constexpr std::size_t kUiSnapshotReadLimit = 2 * 1024 * 1024;

ToolResult run_ui_snapshot_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                std::chrono::milliseconds fetch_timeout = kUiSnapshotTimeout);

}  // namespace mirel::agent::tools
