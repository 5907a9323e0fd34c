// The fixed texts other subsystems build at fixed points, and the tests beside them.
#include <gtest/gtest.h>

#include "agent/provider/request_payloads/request_body.h"
#include "agent/sessions/v2_load_errors.h"
#include "core/database_error_text.h"
#include "core/mcu/flash_error_texts.h"
#include "core/plugins/plugin_validation_errors.h"

namespace mirel {
namespace {

TEST(FixedErrorTexts, BuildTheirExactTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {plugin_skill_size_overflow_error(), "Plugin skill size overflow"},
      {map_user_rules_directory_error("Permission denied (os error 13)"),
       "Unable to create user rules directory: Permission denied (os error 13)"},
      {map_plugin_executable_read_error("bin/tool", "No such file or directory (os error 2)"),
       "Unable to read plugin executable `bin/tool`: No such file or directory (os error 2)"},
      {map_plugin_rule_inspect_error("rules/a.md", "e"), "Unable to inspect plugin rule `rules/a.md`: e"},
      {firmware_target_missing_error(), "unifiedFlash.error.target"},
      {firmware_output_error(), "unifiedFlash.error.output"},
      {file_inspection_error("Is a directory (os error 21)"), "Unable to inspect file: Is a directory (os error 21)"},
      {read_back_write_error(), "unifiedFlash.error.readOutputWrite"},
      {read_back_read_error(), "unifiedFlash.error.readOutput"},
      {agent::v2_missing_log_header_error(), "V2 session event log is missing its header"},
      {agent::v2_unreadable_log_header_error("EOF while parsing a value at line 1 column 0"),
       "Unable to parse v2 session log header: EOF while parsing a value at line 1 column 0"},
      {agent::v2_layout_not_preserved_error("x"),
       "V2 workspace state does not preserve the exact compatibility layout: x"},
      {agent::v2_run_consumption_inconsistent_error(), "V2 workspace run consumption state is inconsistent"},
      {std::string(provider::workspace_tool_scope_name(provider::WorkspaceToolScope::Workspace)), "Workspace"},
      {std::string(provider::workspace_tool_scope_name(provider::WorkspaceToolScope::MirelKnowledgeOnly)),
       "MirelKnowledgeOnly"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(FixedErrorTexts, DatabaseErrorTextIsTheDatabasesOwnMessage) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  int code = sqlite3_exec(db, "SELECT * FROM missing_table", nullptr, nullptr, nullptr);
  EXPECT_EQ(database_error_text(code, db), "no such table: missing_table");
  sqlite3_close(db);
  EXPECT_EQ(database_error_text(SQLITE_BUSY, nullptr), "database is locked");
}

TEST(FixedErrorTexts, FirmwareExtensionsCompareWholeAndIgnoreAsciiCase) {
  for (const char* yes : {"axf", "ELF", "Hex", "bIN"}) EXPECT_TRUE(is_firmware_extension(yes)) << yes;
  for (const char* no : {"", "hexx", "he", "map", "bin.bak", "\xC3\xA4xf"}) EXPECT_FALSE(is_firmware_extension(no)) << no;
}

}  // namespace
}  // namespace mirel
