#pragma once
// Whether a `run_command` call may start now, must wait for the user's approval, or carries an
// approval that no longer fits. An approval is bound to one exact command through its key: the
// command text, the arguments, the working directory, the extra environment and the workspace,
// hashed. Paths are compared with their letter case (file names here are case-sensitive).

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

struct CommandApprovalInput {
  std::filesystem::path working_directory;  // canonical
  std::string command;                      // trimmed, as the call gave it
  std::string normalized;                   // the normalised program name
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// The path text of the approval key: "/" separators, trailing "/" removed (not the root's).
std::string normalize_approval_path(const std::filesystem::path& path);

// "command:v2:" + SHA-256 of the compact descriptor {args, command, cwd, env, version 2, workspace}.
std::string command_approval_key(const WorkspaceToolContext& context, const CommandApprovalInput& input);

// "npm install --global x (cwd=tools) env=[CI,NODE_ENV]": arguments unquoted, environment names only.
std::string command_approval_description(const WorkspaceToolContext& context, const CommandApprovalInput& input);

// The command reaches outside the workspace: a working directory outside it, a global package
// install, `where`, or an inline shell script (PowerShell -c/-Command, bash -c).
bool command_needs_exact_approval(const WorkspaceToolContext& context, const CommandApprovalInput& input);

// Success (a carried grant now claimed), the approval request marker, or the binding-changed marker.
Status bind_command_approval(const WorkspaceToolContext& context, const CommandApprovalInput& input);

}  // namespace mirel::agent::tools
