#pragma once
// The second gate of `run_command` after the name policy: the shells may not hide their script, may
// run script files only from the workspace and may not run destructive scripts unless the safety
// policy cleared the call; Git takes only a fixed set of subcommands and argument forms. Every Git
// refusal begins with "run_command git", which the recovery guidance matches.

#include <filesystem>
#include <string>
#include <vector>

#include "agent/command_safety/safety_policy.h"
#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr char kEncodedCommandRefusal[] = "run_command does not allow PowerShell -EncodedCommand";
inline constexpr char kDestructiveShellRefusal[] =
    "run_command rejected a potentially destructive PowerShell command; this safety decision is not retryable "
    "through command or flag variants";

// What the safety policy sees of this turn.
command_safety::SafetyPolicyContext safety_context_of(const WorkspaceToolContext& context);

// `binding_checked`: the approval binding already ran because the safety policy marked the call as a
// precise delete that needs exact approval.
Status check_run_command_arguments(const WorkspaceToolContext& context, const std::filesystem::path& working_directory,
                                   std::string_view normalized, const std::vector<std::string>& args,
                                   const json::Value& arguments, bool binding_checked);

Status check_git_subcommand(const WorkspaceToolContext& context, const std::vector<std::string>& args);

}  // namespace mirel::agent::tools
