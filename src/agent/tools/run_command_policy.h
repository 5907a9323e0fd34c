#pragma once
// Which programs `run_command` may start and which argument shapes it takes, and the recovery
// guidance attached to a refused call so the model can retry in an approved form. Pure functions of
// the call's arguments: no files read, no state kept.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// The programs `run_command` starts without a declared executable, in the order the recovery
// guidance lists them. `bash` is the shell of this system; `git`, `bash` and PowerShell are further
// bound by the argument policy.
std::span<const std::string_view> approved_commands();
bool is_shell_wrapper(std::string_view normalized_name);

// Trimmed, one executable name (no white space, no path), ASCII lower case, one ".exe", ".cmd" or
// ".bat" dropped.
Result<std::string> normalize_command_name(std::string_view command);

// Without a declared executable the name must be approved; with one (a plugin tool) the command must
// be that executable and not a shell wrapper.
Status check_command_name(std::string_view normalized, std::string_view command,
                          const std::optional<std::string>& declared_executable);

Status check_command_arguments(const std::vector<std::string>& args);
Status check_args_repeat_command(std::string_view normalized, const std::vector<std::string>& args);
Status check_command_env(const std::map<std::string, std::string>& env);

// The recovery record for the ASCII-lowercased error text of a failed call, or none.
std::optional<json::Value> run_command_policy(std::string_view lowered_error);

// A package manager's arguments install globally: first argument "global" (any case), or exactly
// "--global" or "-g" anywhere.
bool is_global_package_install(const std::vector<std::string>& args);
inline bool has_global_install_flag(const std::vector<std::string>& args) { return is_global_package_install(args); }

// Plugin task programs run with PYTHONDONTWRITEBYTECODE=1 (replacing a value of their own).
void disable_python_bytecode_files(std::map<std::string, std::string>& env);

}  // namespace mirel::agent::tools
