#include "agent/tools/git_tools.h"

#include <system_error>

#include "agent/tools/git_process.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "agent/tools/tool_text.h"
#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kDiffCharLimit = 20000;

bool inside_git_work_tree(const WorkspaceToolContext& context) {
  return find_git_root(context.workspace_root).has_value();
}

WorkspaceToolOutput skipped(std::string_view tool, json::Value result) {
  result["success"] = true;
  result["skipped"] = true;
  result["reason"] = "workspace-not-git";
  result["stdout"] = "";
  return {std::move(result), "Workspace tool result: " + std::string(tool) +
                                 " skipped because the workspace is not a Git repository"};
}

WorkspaceToolOutput completed(std::string_view tool, json::Value result) {
  return {std::move(result), "Workspace tool result: " + std::string(tool) + " completed"};
}

}  // namespace

Result<std::string> resolve_git_pathspec(const WorkspaceToolContext& context, std::string_view path) {
  std::string text(trim_unicode_whitespace(path));
  if (text.empty()) return fail("Git path cannot be empty");
  if (fs::path(text).is_absolute()) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(text), error);
    if (error) return fail("Unable to resolve Git path: " + error.message());
    if (!path_is_within(context.workspace_root, resolved)) return fail("Git path is outside the current workspace");
    return workspace_relative_display_path(context.workspace_root, resolved);
  }
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (!is_safe_relative_path_argument(text)) return fail("Git path is not a safe workspace-relative path");
  return text;
}

Result<std::vector<std::string>> collect_git_pathspecs(const WorkspaceToolContext& context,
                                                       const std::vector<std::string>& paths) {
  std::vector<std::string> specs;
  for (const std::string& path : paths) {
    MIREL_TRY_ASSIGN(std::string spec, resolve_git_pathspec(context, path));
    specs.push_back(std::move(spec));
  }
  return specs;
}

ToolResult run_git_status_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  MIREL_TRY(require_argument_object(arguments));
  MIREL_TRY_ASSIGN(std::optional<bool> short_flag, optional_bool_argument(arguments, "short"));
  const bool use_short = short_flag.value_or(true);
  json::Value result = {{"command", "git status"}, {"short", use_short}};
  if (!inside_git_work_tree(context)) return skipped("git_status", std::move(result));
  std::vector<std::string> args = {"status"};
  if (use_short) args.insert(args.end(), {"--short", "--branch"});
  MIREL_TRY_ASSIGN(std::string out, run_git_in_workspace(context.workspace_root, args, context.cancelled));
  result["stdout"] = std::move(out);
  return completed("git_status", std::move(result));
}

ToolResult run_git_diff_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  MIREL_TRY(require_argument_object(arguments));
  MIREL_TRY_ASSIGN(bool cached, bool_argument(arguments, "cached"));
  std::string mode = "full";
  if (const json::Value* value = argument_value(arguments, "mode")) {
    if (!value->is_string()) return fail(argument_must_be("mode", "a string"));
    mode = ascii_lowercase(value->get_ref<const std::string&>());
    if (mode != "full" && mode != "stat" && mode != "name-status" && mode != "check") {
      return fail("git_diff mode must be full, stat, name-status, or check");
    }
  }
  json::Value result = {{"command", "git diff"}, {"cached", cached}, {"mode", mode}};
  if (!inside_git_work_tree(context)) {
    result["paths"] = json::Value::array();
    result["truncated"] = false;
    return skipped("git_diff", std::move(result));
  }
  MIREL_TRY_ASSIGN(std::vector<std::string> paths, read_string_list_argument(arguments, "paths"));
  if (const json::Value* path = argument_value(arguments, "path")) {
    if (!path->is_string()) return fail(argument_must_be("path", "a string"));
    paths.push_back(path->get<std::string>());
  }
  MIREL_TRY_ASSIGN(std::vector<std::string> specs, collect_git_pathspecs(context, paths));
  // No external diff or text conversion driver of the repository's config may run.
  std::vector<std::string> args = {"diff", "--no-renames", "--no-ext-diff", "--no-textconv"};
  if (cached) args.push_back("--cached");
  if (mode == "stat") args.push_back("--stat");
  if (mode == "check") args.push_back("--check");
  if (mode == "name-status") args.push_back("--name-status");
  if (!specs.empty()) {
    args.push_back("--");
    args.insert(args.end(), specs.begin(), specs.end());
  }
  MIREL_TRY_ASSIGN(std::string out, run_git_in_workspace(context.workspace_root, args, context.cancelled));
  TruncatedText cut = truncate_to_chars(out, kDiffCharLimit);
  result["paths"] = string_list_json(specs);
  result["stdout"] = std::move(cut.text);
  result["truncated"] = cut.truncated;
  return completed("git_diff", std::move(result));
}

ToolResult run_git_log_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  MIREL_TRY(require_argument_object(arguments));
  MIREL_TRY_ASSIGN(std::uint64_t count, positive_integer_argument(arguments, "maxCount", 20, 200));
  json::Value result = {{"command", "git log"}, {"maxCount", count}};
  if (!inside_git_work_tree(context)) return skipped("git_log", std::move(result));
  MIREL_TRY_ASSIGN(std::string out,
                   run_git_in_workspace(context.workspace_root,
                                        {"log", "--oneline", "--no-show-signature", "--max-count=" + std::to_string(count)},
                                        context.cancelled));
  result["stdout"] = std::move(out);
  return completed("git_log", std::move(result));
}

}  // namespace mirel::agent::tools
