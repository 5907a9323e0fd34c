#pragma once
// Error texts of plugin entry point validation and of loading a plugin's skills
// and rules. System errors arrive as their display text.

#include <string>
#include <string_view>

namespace mirel {

// "Plugin skill size overflow": the running total of skill file sizes overflowed.
std::string plugin_skill_size_overflow_error();
// "Unable to create user rules directory: {system_error}"
std::string map_user_rules_directory_error(std::string_view system_error);
// "Unable to read plugin executable `{path}`: {system_error}"
std::string map_plugin_executable_read_error(std::string_view path, std::string_view system_error);
// "Unable to inspect plugin rule `{path}`: {system_error}"
std::string map_plugin_rule_inspect_error(std::string_view path, std::string_view system_error);

}  // namespace mirel
