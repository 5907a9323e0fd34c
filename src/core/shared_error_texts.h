#pragma once
// Fixed error texts other subsystems build at fixed points, kept in one place:
// plugin validation, usage statistics, flash staging and version-2 session
// loading; and the firmware extension test and workspace tool scope names.
// Flash texts are message keys the web UI localises: the system error is dropped.

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace mirel {

// Plugin entry point validation and plugin skill loading.
std::string plugin_skill_size_overflow_error();
std::string map_user_rules_directory_error(std::string_view system_error);
std::string map_plugin_executable_read_error(std::string_view path, std::string_view system_error);
std::string map_plugin_rule_inspect_error(std::string_view path, std::string_view system_error);

// The message of an SQLite failure: the connection's own message when it is the
// latest error there, else the result code's text.
std::string database_error_text(int result_code, sqlite3* connection);

// Firmware discovery and flash read-back.
std::string firmware_target_missing_error();
std::string firmware_output_error();
std::string file_inspection_error(std::string_view io_error);
std::string read_back_write_error();
std::string read_back_read_error();

// Version-2 session loading.
std::string v2_missing_log_header_error();
std::string v2_unreadable_log_header_error(std::string_view json_error);
std::string v2_layout_not_preserved_error(std::string_view json_error);
std::string v2_run_consumption_inconsistent_error();

// True for "axf", "elf", "hex" and "bin" in any ASCII case; the empty extension never matches.
bool is_firmware_extension(std::string_view extension);

enum class WorkspaceToolScope { workspace, mirel_knowledge_only };
// The name written in diagnostic text: "Workspace" or "MirelKnowledgeOnly".
std::string_view workspace_tool_scope_name(WorkspaceToolScope scope);

}  // namespace mirel
