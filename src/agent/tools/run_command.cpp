#include "agent/tools/run_command.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>

#include "agent/command_safety/precise_delete.h"
#include "agent/tools/command_approval_binding.h"
#include "agent/tools/command_argument_policy.h"
#include "agent/tools/command_process.h"
#include "agent/tools/expected_modified_paths.h"
#include "agent/tools/git_process.h"
#include "agent/tools/run_command_policy.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/utf.h"
#include "core/workspace_files/write_registry.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace {

Result<std::vector<std::string>> string_array_argument(const json::Value& arguments, std::string_view key) {
  std::vector<std::string> items;
  const json::Value* value = argument_value(arguments, key);
  if (value == nullptr) return items;
  if (!value->is_array()) return fail(argument_must_be(key, "a string array"));
  for (const auto& item : *value) {
    if (!item.is_string()) return fail(argument_must_be(key, "a string array"));
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<std::map<std::string, std::string>> env_argument(const json::Value& arguments) {
  std::map<std::string, std::string> env;
  const json::Value* value = argument_value(arguments, "env");
  if (value == nullptr) return env;
  if (!value->is_object()) return fail(argument_must_be("env", "an object"));
  for (const auto& [name, member] : value->items()) {
    if (!member.is_string()) return fail("Workspace tool argument `env` values must be strings");
    env[name] = member.get<std::string>();
  }
  return env;
}

Result<fs::path> resolve_command_cwd(const WorkspaceToolContext& context, std::string_view text) {
  MIREL_TRY_ASSIGN(fs::path joined, resolve_workspace_relative_path(context.workspace_root, text));
  std::error_code error;
  fs::path canonical = fs::canonical(joined, error);
  if (error) return fail("Unable to resolve path: " + error.message());
  return canonical;
}

json::Value args_json(const std::vector<std::string>& args) {
  json::Value list = json::Value::array();
  for (const auto& arg : args) list.push_back(arg);
  return list;
}

// The Git subcommands run_command approves that only read the repository.
bool is_git_read_subcommand(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 5> kReads = {"status", "diff", "log", "ls-files", "check-ignore"};
  return !args.empty() && std::find(kReads.begin(), kReads.end(), args.front()) != kReads.end();
}

}  // namespace

std::string command_exit_code_text(std::optional<std::int32_t> code) {
  return code ? std::to_string(*code) : std::string("unknown");
}

ToolResult run_command_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                            ModifiedFileRecorder* recorder, const std::optional<DeclaredExecutable>& declared) {
  if (!context.agent_mode) return fail("run_command is only available in Agent mode");
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* command_value = argument_value(arguments, "command");
  if (command_value == nullptr) return fail("run_command requires a command");
  if (!command_value->is_string()) return fail(argument_must_be("command", "a string"));
  const std::string command(trim_unicode_whitespace(command_value->get_ref<const std::string&>()));
  if (command.empty()) return fail("run_command requires a command");
  MIREL_TRY_ASSIGN(std::string normalized, normalize_command_name(command));
  MIREL_TRY(check_command_name(normalized, command, declared ? std::optional(declared->name) : std::nullopt));
  MIREL_TRY_ASSIGN(std::vector<std::string> args, string_array_argument(arguments, "args"));
  MIREL_TRY(check_command_arguments(args));
  MIREL_TRY(check_args_repeat_command(normalized, args));
  MIREL_TRY_ASSIGN(auto env, env_argument(arguments));
  if (declared) disable_python_bytecode_files(env);
  MIREL_TRY(check_command_env(env));
  std::string cwd_text = ".";
  if (const json::Value* cwd = argument_value(arguments, "cwd")) {
    if (!cwd->is_string()) return fail(argument_must_be("cwd", "a string"));
    cwd_text = cwd->get<std::string>();
  }
  MIREL_TRY_ASSIGN(fs::path working_directory, resolve_command_cwd(context, cwd_text));
  std::error_code error;
  if (!fs::is_directory(working_directory, error)) return fail("run_command cwd is not a directory");
  const bool inside = path_is_within(context.workspace_root, working_directory);
  const std::string cwd_display = inside ? workspace_display_path(context, working_directory) : ".";

  json::Value result = {{"command", command}, {"cwd", cwd_display}};
  result["args"] = args_json(args);
  if (normalized == "git" && !find_git_root(working_directory)) {
    result["exitCode"] = nullptr;
    result["success"] = true;
    result["skipped"] = true;
    result["reason"] = "workspace-not-git";
    result["timedOut"] = false;
    result["durationMs"] = 0;
    result["stdout"] = "";
    result["stderr"] = "";
    result["stdoutTruncated"] = false;
    result["stderrTruncated"] = false;
    return WorkspaceToolOutput{std::move(result),
                               "Workspace tool result: Git command skipped because the workspace is not a Git repository"};
  }

  const CommandApprovalInput approval{working_directory, command, normalized, args, env};
  bool binding_checked = false;
  if (context.file_access_mode != FileAccessMode::external_full_access &&
      command_safety::classify_run_command_safety(safety_context_of(context), arguments)) {
    MIREL_TRY(bind_command_approval(context, approval));
    binding_checked = true;
  }
  MIREL_TRY(check_run_command_arguments(context, working_directory, normalized, args, arguments, binding_checked));
  if (!binding_checked) MIREL_TRY(bind_command_approval(context, approval));

  MIREL_TRY_ASSIGN(std::vector<ExpectedModifiedPath> expected, check_expected_modified_paths(context, arguments));
  ExpectedPathSnapshot snapshot;
  if (recorder) {
    MIREL_TRY_ASSIGN(snapshot, snapshot_expected_modified_paths(expected));
  }
  MIREL_TRY_ASSIGN(std::uint64_t timeout, positive_integer_argument(arguments, "timeoutSeconds", 120, 600));
  // The declared files inside the workspace are registered as the program's own writes while the
  // command runs, so the editor does not take them for outside changes; a registration that is not
  // confirmed below ends with the call.
  std::map<std::filesystem::path, TrackedFileWrite> pending_writes;
  for (const auto& [entry, before] : snapshot.tracked) {
    if (!entry.external && !pending_writes.contains(entry.path)) {
      pending_writes.emplace(entry.path, track_file_write(entry.path));
    }
  }

  CommandProcessRequest request;
  request.command = command;
  request.args = args;
  request.working_directory = working_directory;
  request.environment = env;
  if (normalized == "git" && is_git_read_subcommand(args)) {
    // The repository may come from anyone: its config must not make a read run programs.
    request.args = safe_git_read_arguments(working_directory, args);
    for (auto& [name, value] : safe_git_environment()) request.environment[name] = value;
    request.unset_environment = unsafe_git_environment_names();
  }
  request.timeout_seconds = timeout;
  request.cancelled = context.cancelled;
  if (declared) request.resolved_program = declared->resolved_program;
  request.grant = context.approval_grant;
  MIREL_TRY_ASSIGN(CommandProcessResult run, run_command_process(request));
  if (recorder) {
    report_expected_path_changes(snapshot, *recorder, [&](const ExpectedModifiedPath& entry, const FileFingerprint& after) {
      auto found = pending_writes.find(entry.path);
      if (found == pending_writes.end()) return;
      TrackedFileWrite write = std::move(found->second);
      pending_writes.erase(found);
      if (after.kind == FileFingerprint::Kind::absent) release_tracked_file_write(std::move(write));
      else confirm_tracked_text_write(std::move(write), after.text, after.encoding);
    });
  }
  if (run.cancelled) return fail(kGenerationCancelledText);
  if (!snapshot.untracked.empty()) result["untrackedExpectedModifiedPaths"] = untracked_expected_paths_json(snapshot.untracked);

  result["exitCode"] = run.exit_code;
  result["success"] = run.success;
  result["timedOut"] = run.timed_out;
  result["durationMs"] = run.duration_ms;
  result["stdout"] = std::move(run.stdout_text);
  result["stderr"] = std::move(run.stderr_text);
  result["stdoutTruncated"] = run.stdout_truncated;
  result["stderrTruncated"] = run.stderr_truncated;
  std::string summary = "Workspace tool result: command " + std::string(run.success ? "succeeded" : "failed") +
                        " with exit code " + command_exit_code_text(run.exit_code) + " in " +
                        std::to_string(run.duration_ms) + " ms";
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

}  // namespace mirel::agent::tools
