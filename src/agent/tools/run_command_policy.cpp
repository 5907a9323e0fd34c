#include "agent/tools/run_command_policy.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::tools {
namespace {

constexpr std::array<std::string_view, 80> kApprovedCommands = {
    "corepack", "pnpm",   "npm",   "npx",     "yarn",    "cargo",   "rustc",   "python", "python3", "py",
    "pip",      "pip3",   "pytest", "uv",     "poetry",  "node",    "nodejs",  "deno",   "bun",     "tsc",
    "tsx",      "ts-node", "go",   "java",    "javac",   "jshell",  "mvn",     "gradle", "gradlew", "gcc",
    "g++",      "clang",  "clang++", "cl",    "cmake",   "make",    "ninja",   "dotnet", "csc",     "php",
    "composer", "ruby",   "gem",   "bundle",  "bundler", "rake",    "perl",    "cpan",   "lua",     "luajit",
    "r",        "rscript", "julia", "swift",  "swiftc",  "kotlin",  "kotlinc", "scala",  "scalac",  "sbt",
    "dart",     "flutter", "zig",  "elixir",  "mix",     "erl",     "erlc",    "ghc",    "runghc",  "cabal",
    "stack",    "ocaml",  "ocamlc", "dune",   "opam",    "git",     "where",   "powershell", "pwsh", "bash"};

constexpr std::array<std::string_view, 7> kShellWrappers = {"sh", "cmd", "wsl", "bash", "pwsh", "command", "powershell"};

constexpr char kXlsxInstruction[] =
    "edit_xlsx already created and verified a separate output artifact. Do not delete, move, rename, copy over, or "
    "otherwise replace its source workbook in this Agent run. Return the new suffixed workbook as the final artifact. "
    "A source replacement requires a separate explicit user-authorized request.";
constexpr char kDestructiveInstruction[] =
    "This destructive command was rejected by the runtime safety policy. Do not retry the same move, rename, "
    "replacement, or deletion through another PowerShell spelling or flag combination. Preserve and return any "
    "already-created output artifact. If replacing an existing source file is truly required, ask for an explicit "
    "user-authorized replacement workflow instead of simulating it with run_command.";
constexpr char kGitInstruction[] =
    "Retry with an approved Git recipe by calling run_command directly when provider-native tools are available, or "
    "use structured Mirel AI Git tools such as git_status, git_diff, or git_log. Do not stop after an unapproved Git "
    "form when an approved equivalent exists.";
// The shell of this system is bash: the guidance names it where the model needs a shell.
constexpr char kAllowlistInstruction[] =
    "Retry with an approved command name and a separate args array if command execution is still needed. Put the "
    "executable only in command; args must start with the first real argument and must not repeat the command name. "
    "Use the provider-native run_command tool directly. Do not write a text mirel_ai_tool request. Do not wrap "
    "commands in sh -c chains. On Linux, use bash with -c for shell snippets, and pass every token as its own args "
    "element. For deletion of one exact ordinary file explicitly requested by the user, use one call whose entire "
    "script is rm -f -- '<absolute path>'. Do not add variables, preflight checks, pipelines, loops, multiple "
    "targets, directory recursion, or verification to that same script; verify only in a separate later tool call.";
constexpr std::array<std::string_view, 14> kGitRecipes = {
    "git status --short --branch",
    "git diff --stat",
    "git diff --name-status",
    "git diff --cached --name-status",
    "git diff --cached --check",
    "git diff -- <workspace-relative-path>",
    "git diff --check -- <workspace-relative-path>...",
    "git ls-files --others --exclude-standard",
    "git log --oneline -20",
    "git log --oneline --max-count=20",
    "git check-ignore -v <workspace-relative-path>...",
    "git add -A",
    "git commit -m \"<message>\"",
    "git push"};

bool has_unicode_whitespace(std::string_view text) {
  const int32_t length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) return true;
  }
  return false;
}

std::string drop_program_suffix(std::string lowered) {
  if (lowered.size() > 3) {
    std::string_view tail = std::string_view(lowered).substr(lowered.size() - 4);
    if (tail == ".exe" || tail == ".cmd" || tail == ".bat") lowered.resize(lowered.size() - 4);
  }
  return lowered;
}

json::Value example_call(std::string command, std::vector<std::string> args) {
  json::Value arguments = {{"command", std::move(command)}, {"cwd", "."}, {"timeoutSeconds", 30}};
  arguments["args"] = json::Value::array();
  for (auto& a : args) arguments["args"].push_back(std::move(a));
  return {{"name", "run_command"}, {"arguments", std::move(arguments)}};
}

json::Value example_request(std::string id, const json::Value& call) {
  json::Value element = call;
  element["id"] = std::move(id);
  return {{"calls", json::Value::array({std::move(element)})}};
}

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

}  // namespace

std::span<const std::string_view> approved_commands() { return kApprovedCommands; }

bool is_shell_wrapper(std::string_view normalized_name) {
  return std::find(kShellWrappers.begin(), kShellWrappers.end(), normalized_name) != kShellWrappers.end();
}

Result<std::string> normalize_command_name(std::string_view command) {
  std::string_view trimmed = trim_unicode_whitespace(command);
  if (trimmed.empty()) return fail("run_command command cannot be empty");
  if (has_unicode_whitespace(trimmed)) {
    return fail("run_command command must be a single executable name; put arguments in the args array. Received "
                "command `" + std::string(trimmed) +
                "`. Example: {\"command\":\"corepack\",\"args\":[\"pnpm\",\"release:setup\"],\"cwd\":\".\"}");
  }
  if (trimmed.find_first_of("/\\") != std::string_view::npos) {
    return fail("run_command command must be a command name, not a path");
  }
  return drop_program_suffix(ascii_lowercase(trimmed));
}

Status check_command_name(std::string_view normalized, std::string_view command,
                          const std::optional<std::string>& declared_executable) {
  if (declared_executable) {
    MIREL_TRY_ASSIGN(std::string declared, normalize_command_name(*declared_executable));
    if (declared != normalized) {
      return fail("Plugin Agent tool command `" + std::string(trim_unicode_whitespace(command)) +
                  "` does not match declared executable `" + std::string(trim_unicode_whitespace(*declared_executable)) +
                  "`");
    }
    if (is_shell_wrapper(normalized)) {
      return fail("Plugin Agent tools cannot execute shell wrapper `" + std::string(normalized) + "`");
    }
    return {};
  }
  if (std::find(kApprovedCommands.begin(), kApprovedCommands.end(), normalized) == kApprovedCommands.end()) {
    return fail("run_command command is not approved: " + std::string(trim_unicode_whitespace(command)));
  }
  return {};
}

Status check_command_arguments(const std::vector<std::string>& args) {
  if (args.size() > 64) return fail("run_command supports at most 64 arguments");
  for (const std::string& arg : args) {
    if (count_scalars(arg) > 2000) return fail("run_command arguments must be at most 2000 characters each");
    if (arg.find('\0') != std::string::npos) return fail("run_command arguments cannot contain NUL bytes");
  }
  return {};
}

Status check_args_repeat_command(std::string_view normalized, const std::vector<std::string>& args) {
  if (args.empty()) return {};
  std::string_view first = trim_unicode_whitespace(args.front());
  while (!first.empty() && first.front() == '"') first.remove_prefix(1);
  while (!first.empty() && first.back() == '"') first.remove_suffix(1);
  while (!first.empty() && first.front() == '\'') first.remove_prefix(1);
  while (!first.empty() && first.back() == '\'') first.remove_suffix(1);
  if (drop_program_suffix(ascii_lowercase(first)) != normalized) return {};
  const std::string name(normalized);
  return fail("run_command args must not repeat the command name `" + name +
              "`. Put the executable only in `command`; args must start with the first real argument. Example: "
              "{\"command\":\"" + name + "\",\"args\":[\"-NoProfile\",\"-Command\",\"Write-Output ok\"],\"cwd\":\".\"}");
}

Status check_command_env(const std::map<std::string, std::string>& env) {
  if (env.size() > 16) return fail("run_command supports at most 16 environment variables");
  for (const auto& [name, value] : env) {
    const bool name_ok = !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!name_ok) return fail("run_command env names must be ASCII letters, numbers, or underscore");
    if (count_scalars(value) > 4000 || value.find('\0') != std::string::npos) {
      return fail("run_command env values must be at most 4000 characters and cannot contain NUL bytes");
    }
  }
  return {};
}

std::optional<json::Value> run_command_policy(std::string_view lowered_error) {
  if (contains(lowered_error, "protected xlsx source")) {
    return json::Value{{"kind", "xlsx_source_preservation"}, {"retryable", false}, {"instruction", kXlsxInstruction}};
  }
  if (contains(lowered_error, "rejected a potentially destructive powershell command")) {
    return json::Value{{"kind", "run_command_destructive_operation_blocked"},
                       {"retryable", false},
                       {"instruction", kDestructiveInstruction}};
  }
  if (contains(lowered_error, "git subcommand is not approved") || contains(lowered_error, "run_command git") ||
      contains(lowered_error, "git workflow allowlist")) {
    std::string recipes = "Approved Git run_command recipes:";
    for (std::string_view recipe : kGitRecipes) recipes += "\n- " + std::string(recipe);
    json::Value call = example_call("git", {"status", "--short", "--branch"});
    json::Value record = {{"kind", "run_command_git_allowlist"}, {"instruction", kGitInstruction},
                          {"approvedGitRecipes", recipes}};
    record["exampleToolRequest"] = example_request("git-status", call);
    record["providerNativeExampleToolCall"] = std::move(call);
    return record;
  }
  if (contains(lowered_error, "command is not approved") || contains(lowered_error, "command must be") ||
      contains(lowered_error, "args must not repeat") || contains(lowered_error, "does not allow powershell")) {
    json::Value call = example_call("bash", {"-c", "echo \"$HOME\""});
    json::Value record = {{"kind", "run_command_allowlist"}, {"instruction", kAllowlistInstruction}};
    json::Value names = json::Value::array();
    for (std::string_view name : kApprovedCommands) names.push_back(std::string(name));
    record["approvedCommands"] = std::move(names);
    record["singleFileDeleteProviderNativeExample"] = example_call("bash", {"-c", "rm -f -- '/tmp/example.txt'"});
    record["exampleToolRequest"] = example_request("retry-command", call);
    record["providerNativeExampleToolCall"] = std::move(call);
    return record;
  }
  return std::nullopt;
}

bool is_global_package_install(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  if (equals_ignore_ascii_case(args.front(), "global")) return true;
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--global" || a == "-g"; });
}

void disable_python_bytecode_files(std::map<std::string, std::string>& env) { env["PYTHONDONTWRITEBYTECODE"] = "1"; }

}  // namespace mirel::agent::tools
