#include "agent/tools/command_argument_policy.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "agent/command_safety/precise_delete.h"
#include "agent/tools/git_tools.h"
#include "agent/tools/tool_paths.h"
#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace cs = command_safety;
namespace {

constexpr std::array<std::string_view, 13> kDestructivePowershellPatterns = {
    "remove-item", "del ", "erase ", "rm ", "rmdir", "rd ", "move-item", "stop-process", "set-itemproperty",
    "new-itemproperty", "reg delete", "format-volume", "clear-content"};
// The same intents in POSIX shell words.
constexpr std::array<std::string_view, 12> kDestructivePosixPatterns = {
    "rm ", "rmdir", "unlink", "shred", "mv ", "-delete", "git clean", "truncate", "kill", "mkfs", "dd ", "of="};

std::string joined_lowered(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  return ascii_lowercase(joined);
}

// A script file the shell runs: inside the workspace, of the shell's own kind, not in an ignored
// folder.
Status check_script_file(const WorkspaceToolContext& context, const fs::path& working_directory,
                         std::string_view script, std::string_view extension, std::string_view kind_refusal) {
  fs::path path(std::string(trim_unicode_whitespace(script)));
  if (path.is_relative()) path = working_directory / path;
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return fail("Unable to resolve command path: " + error.message());
  if (!path_is_within(context.workspace_root, canonical)) return fail("run_command path is outside the current workspace");
  std::string ext = canonical.extension().string();
  if (!equals_ignore_ascii_case(ext, std::string(".") + std::string(extension))) return fail(std::string(kind_refusal));
  return check_ignored_directory_path(context, canonical);
}

// A destructive script passes only as the one precise delete the safety policy cleared.
Status check_destructive_script(const WorkspaceToolContext& context, const json::Value& arguments, bool binding_checked) {
  const cs::SafetyPolicyContext safety = safety_context_of(context);
  if (cs::is_unreviewed_precise_delete(safety, arguments)) return {};
  if (binding_checked && cs::classify_run_command_safety(safety, arguments)) return {};
  if (cs::matches_approved_precise_delete(safety, tool_call_context_of(context), arguments)) return {};
  return fail(kDestructiveShellRefusal);
}

Status detect_destructive_powershell(const WorkspaceToolContext& context, const fs::path& working_directory,
                                     const std::vector<std::string>& args, const json::Value& arguments,
                                     bool binding_checked) {
  // Every abbreviation PowerShell accepts, not only the full spelling: the pattern test cannot see
  // into an encoded script.
  if (std::any_of(args.begin(), args.end(), cs::is_encoded_command_switch)) return fail(kEncodedCommandRefusal);
  auto file = std::find_if(args.begin(), args.end(), [](const std::string& a) {
    return equals_ignore_ascii_case(a, "-f") || equals_ignore_ascii_case(a, "-file");
  });
  if (file != args.end()) {
    if (file + 1 == args.end()) return fail("PowerShell -File requires a script path");
    return check_script_file(context, working_directory, *(file + 1), "ps1",
                             "PowerShell -File is only allowed for workspace .ps1 scripts");
  }
  const std::string lowered = joined_lowered(args);
  for (std::string_view pattern : kDestructivePowershellPatterns) {
    if (lowered.find(pattern) != std::string::npos) return check_destructive_script(context, arguments, binding_checked);
  }
  return {};
}

Status detect_destructive_bash(const WorkspaceToolContext& context, const fs::path& working_directory,
                               const std::vector<std::string>& args, const json::Value& arguments,
                               bool binding_checked) {
  const std::string lowered = joined_lowered(args);
  // A decoded, evaluated or nested script is as hidden as an encoded one.
  if (cs::hides_posix_script(lowered)) return fail(kEncodedCommandRefusal);
  const bool has_script = std::find(args.begin(), args.end(), "-c") != args.end();
  if (!has_script) {
    if (args.empty()) return {};  // reads its input, which is the null device
    auto script = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with('-'); });
    if (script == args.end()) return fail("bash script file requires a script path");
    return check_script_file(context, working_directory, *script, "sh", "bash is only allowed for workspace .sh scripts");
  }
  const std::string padded = " " + lowered + " ";
  for (std::string_view pattern : kDestructivePosixPatterns) {
    if (padded.find(pattern) != std::string::npos) return check_destructive_script(context, arguments, binding_checked);
  }
  return {};
}

bool is_log_argument(std::string_view arg) {
  if (arg == "--graph" || arg == "--oneline" || arg == "--decorate" || arg == "--no-decorate") return true;
  std::string_view number;
  if (arg.starts_with("--max-count=")) {
    number = arg.substr(12);
  } else if (arg.starts_with("-") && !arg.starts_with("--")) {
    number = arg.substr(1);
  } else {
    return false;
  }
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || number.size() > 3 || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int count = std::stoi(std::string(number));
  return count >= 1 && count <= 200;
}

bool is_approved_git_path(std::string_view path) {
  std::string_view text = trim_unicode_whitespace(path);
  return !text.empty() && is_safe_relative_path_argument(text);
}

constexpr std::array<std::string_view, 7> kDiffSet = {"--stat",     "--check",      "--cached",     "--staged",
                                                      "--relative", "--no-renames", "--name-status"};
constexpr std::array<std::string_view, 11> kStatusSet = {
    "-s", "-b", "-sb", "--short", "--branch", "--porcelain", "--porcelain=v1", "--porcelain=v2",
    "--untracked-files=no", "--untracked-files=all", "--untracked-files=normal"};

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

cs::SafetyPolicyContext safety_context_of(const WorkspaceToolContext& context) {
  return {context.workspace_root, context.file_access_mode == FileAccessMode::external_full_access,
          context.provider_context_digest};
}

Status check_git_subcommand(const WorkspaceToolContext& context, const std::vector<std::string>& args) {
  (void)context;
  if (args.empty()) return fail("run_command git requires a subcommand");
  const std::string& sub = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (sub == "log") {
    if (rest.empty()) return fail("run_command git log requires approved arguments");
    for (const auto& a : rest) {
      if (!is_log_argument(a)) return fail("run_command git log contains an unapproved argument");
    }
    return {};
  }
  if (sub == "add") {
    const bool all = !rest.empty() && (rest[0] == "-A" || rest[0] == "--all");
    if (all && (rest.size() == 1 || (rest.size() == 2 && rest[1] == "."))) return {};
    return fail("run_command git add is only approved for staging all workspace changes");
  }
  if (sub == "diff") {
    auto separator = std::find(rest.begin(), rest.end(), "--");
    for (auto it = rest.begin(); it != separator; ++it) {
      if (!is_one_of(*it, kDiffSet)) return fail("run_command git diff contains an unapproved argument");
    }
    if (separator != rest.end()) {
      if (separator + 1 == rest.end() || !std::all_of(separator + 1, rest.end(), [](const std::string& p) {
            return is_approved_git_path(p);
          })) {
        return fail("run_command git diff contains an unapproved path");
      }
    }
    return {};
  }
  if (sub == "push") {
    if (!rest.empty()) return fail("run_command git push is only approved for the current upstream");
    return {};
  }
  if (sub == "status") {
    for (const auto& a : rest) {
      if (!is_one_of(a, kStatusSet)) return fail("run_command git status contains an unapproved argument");
    }
    return {};
  }
  if (sub == "commit") {
    if (rest.empty()) return fail("run_command git commit requires a message");
    for (std::size_t i = 0; i < rest.size(); i += 2) {
      if (rest[i] != "-m" && rest[i] != "--message") return fail("run_command git commit is only approved with message flags");
      if (i + 1 >= rest.size()) return fail("run_command git commit message flag requires a value");
      if (trim_unicode_whitespace(rest[i + 1]).empty()) return fail("run_command git commit message cannot be empty");
    }
    return {};
  }
  if (sub == "ls-files") {
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](const std::string& a) {
          return a == "--others" || a == "--exclude-standard";
        })) {
      return fail("run_command git ls-files contains an unapproved argument");
    }
    return {};
  }
  if (sub == "check-ignore") {
    std::vector<std::string> paths;
    for (const auto& a : rest) {
      if (a == "-v" || a == "--verbose") continue;
      if (a.starts_with('-')) return fail("run_command git check-ignore contains an unapproved argument");
      paths.push_back(a);
    }
    if (paths.empty() || !std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return is_approved_git_path(p); })) {
      return fail("run_command git check-ignore requires approved paths");
    }
    return {};
  }
  return fail("run_command git subcommand is not approved: " + sub);
}

Status check_run_command_arguments(const WorkspaceToolContext& context, const fs::path& working_directory,
                                   std::string_view normalized, const std::vector<std::string>& args,
                                   const json::Value& arguments, bool binding_checked) {
  if (cs::is_powershell(normalized)) {
    return detect_destructive_powershell(context, working_directory, args, arguments, binding_checked);
  }
  if (normalized == "bash") return detect_destructive_bash(context, working_directory, args, arguments, binding_checked);
  if (normalized == "git") return check_git_subcommand(context, args);
  return {};
}

}  // namespace mirel::agent::tools
