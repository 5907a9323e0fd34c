#include "core/shared_error_texts.h"

#include "base/ascii.h"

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

std::string database_error_text(int result_code, sqlite3* connection) {
  if (connection != nullptr && sqlite3_extended_errcode(connection) == result_code) {
    return sqlite3_errmsg(connection);
  }
  return sqlite3_errstr(result_code);
}

std::string firmware_target_missing_error() { return "unifiedFlash.error.target"; }
std::string firmware_output_error() { return "unifiedFlash.error.output"; }
std::string file_inspection_error(std::string_view io_error) {
  return "Unable to inspect file: " + std::string(io_error);
}
std::string read_back_write_error() { return "unifiedFlash.error.readOutputWrite"; }
std::string read_back_read_error() { return "unifiedFlash.error.readOutput"; }

std::string v2_missing_log_header_error() { return "V2 session event log is missing its header"; }
std::string v2_unreadable_log_header_error(std::string_view json_error) {
  return "Unable to parse v2 session log header: " + std::string(json_error);
}
std::string v2_layout_not_preserved_error(std::string_view json_error) {
  return "V2 workspace state does not preserve the exact compatibility layout: " + std::string(json_error);
}
std::string v2_run_consumption_inconsistent_error() { return "V2 workspace run consumption state is inconsistent"; }

bool is_firmware_extension(std::string_view extension) {
  std::string lower = ascii_lowercase(extension);
  return lower == "axf" || lower == "elf" || lower == "hex" || lower == "bin";
}

std::string_view workspace_tool_scope_name(WorkspaceToolScope scope) {
  return scope == WorkspaceToolScope::workspace ? "Workspace" : "MirelKnowledgeOnly";
}

}  // namespace mirel
