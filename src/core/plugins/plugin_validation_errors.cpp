#include "core/plugins/plugin_validation_errors.h"

namespace mirel {

std::string plugin_skill_size_overflow_error() { return "Plugin skill size overflow"; }

std::string map_user_rules_directory_error(std::string_view system_error) {
  return "Unable to create user rules directory: " + std::string(system_error);
}

std::string map_plugin_executable_read_error(std::string_view path, std::string_view system_error) {
  return "Unable to read plugin executable `" + std::string(path) + "`: " + std::string(system_error);
}

std::string map_plugin_rule_inspect_error(std::string_view path, std::string_view system_error) {
  return "Unable to inspect plugin rule `" + std::string(path) + "`: " + std::string(system_error);
}

}  // namespace mirel
