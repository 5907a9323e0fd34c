#pragma once
// `run_command`: the agent's one tool for running a program. One approved executable with a separate
// argument list, checked by the name and argument policies, run in a resolved working directory
// after the exact approval where one is needed, with a time-out, capped output and its process group
// ended afterwards.

#include <filesystem>
#include <optional>
#include <string>

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// A plugin task's declared executable, for plugin Agent tools that run through this tool.
struct DeclaredExecutable {
  std::string name;
  std::optional<std::filesystem::path> resolved_program;
};

ToolResult run_command_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                            ModifiedFileRecorder* recorder,
                            const std::optional<DeclaredExecutable>& declared = std::nullopt);

// The decimal exit code, "unknown" when there is none.
std::string command_exit_code_text(std::optional<std::int32_t> code);

}  // namespace mirel::agent::tools
