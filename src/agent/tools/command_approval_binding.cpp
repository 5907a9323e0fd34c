#include "agent/tools/command_approval_binding.h"

#include "agent/command_safety/safety_policy.h"
#include "agent/tools/run_command_policy.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_paths.h"
#include "base/ascii.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"

namespace mirel::agent::tools {
namespace {

constexpr char kStrictReason[] = "Strict approval mode requires confirmation before this operation";
constexpr char kLimitedReason[] = "Terminal command access requires exact approval in workspace-limited mode";

bool package_manager(std::string_view name) { return name == "npm" || name == "pnpm" || name == "yarn"; }

}  // namespace

std::string normalize_approval_path(const std::filesystem::path& path) {
  std::string text = utf8_lossy(path.native());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string command_approval_key(const WorkspaceToolContext& context, const CommandApprovalInput& input) {
  json::Value descriptor = json::Value::object();
  descriptor["args"] = json::Value::array();
  for (const auto& arg : input.args) descriptor["args"].push_back(arg);
  descriptor["command"] = input.command;
  descriptor["cwd"] = normalize_approval_path(input.working_directory);
  descriptor["env"] = json::Value::object();
  for (const auto& [name, value] : input.env) descriptor["env"][name] = value;
  descriptor["version"] = 2;
  descriptor["workspace"] = normalize_approval_path(context.workspace_root);
  return "command:v2:" + sha256_hex(json::write_compact(descriptor));
}

std::string command_approval_description(const WorkspaceToolContext& context, const CommandApprovalInput& input) {
  std::string text = input.command;
  for (const auto& arg : input.args) text += " " + arg;
  const bool inside = path_is_within(context.workspace_root, input.working_directory);
  text += " (cwd=" + (inside ? workspace_display_path(context, input.working_directory)
                             : utf8_lossy(input.working_directory.native())) + ")";
  if (!input.env.empty()) {
    text += " env=[";
    bool first = true;
    for (const auto& [name, value] : input.env) {
      if (!first) text += ",";
      text += name;
      first = false;
    }
    text += "]";
  }
  return text;
}

bool command_needs_exact_approval(const WorkspaceToolContext& context, const CommandApprovalInput& input) {
  if (!path_is_within(context.workspace_root, input.working_directory)) return true;
  const auto& args = input.args;
  if (package_manager(input.normalized)) return is_global_package_install(args);
  if (input.normalized == "corepack") {
    if (args.empty() || !package_manager(args.front())) return false;
    return is_global_package_install(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (input.normalized == "where") return true;
  if (command_safety::is_powershell(input.normalized)) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
      const std::string lowered = ascii_lowercase(a);
      return lowered == "-c" || lowered == "-command";
    });
  }
  if (input.normalized == "bash") return std::find(args.begin(), args.end(), "-c") != args.end();
  return false;
}

Status bind_command_approval(const WorkspaceToolContext& context, const CommandApprovalInput& input) {
  const bool exact = command_needs_exact_approval(context, input);
  const std::string key = command_approval_key(context, input);
  if (context.approval_grant) {
    // A grant overrides the mode: an approved call is never asked again, a changed one is refused.
    return command_safety::claim_command_approval_grant(*context.approval_grant, tool_call_context_of(context),
                                                        context.workspace_root, key);
  }
  if (context.file_access_mode == FileAccessMode::external_full_access) return {};
  const bool strict = context.file_access_mode == FileAccessMode::strict_approval;
  if (!strict && !exact) return {};
  AiExternalFileAccessRequest request;
  request.path = "command:" + command_approval_description(context, input);
  request.operation = "runCommand";
  request.reason = strict ? kStrictReason : kLimitedReason;
  if (strict) request.scope = exact ? "external" : "workspace";
  request.approval_key = key;
  return fail(external_file_access_marker_text(request));
}

}  // namespace mirel::agent::tools
