#include "core/shared_error_texts.h"

#include <gtest/gtest.h>

#include "core/url_origin.h"

namespace mirel {
namespace {

TEST(SharedErrorTexts, BuildTheFixedTexts) {
  EXPECT_EQ(plugin_skill_size_overflow_error(), "Plugin skill size overflow");
  EXPECT_EQ(map_user_rules_directory_error("Permission denied (os error 13)"),
            "Unable to create user rules directory: Permission denied (os error 13)");
  EXPECT_EQ(map_plugin_executable_read_error("bin/tool", "No such file or directory (os error 2)"),
            "Unable to read plugin executable `bin/tool`: No such file or directory (os error 2)");
  EXPECT_EQ(map_plugin_rule_inspect_error("rules/a.md", "e"), "Unable to inspect plugin rule `rules/a.md`: e");
  EXPECT_EQ(read_back_read_error(), "unifiedFlash.error.readOutput");
  EXPECT_EQ(file_inspection_error("Is a directory (os error 21)"), "Unable to inspect file: Is a directory (os error 21)");
  EXPECT_EQ(v2_unreadable_log_header_error("EOF while parsing a value at line 1 column 0"),
            "Unable to parse v2 session log header: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(workspace_tool_scope_name(WorkspaceToolScope::mirel_knowledge_only), "MirelKnowledgeOnly");
}

TEST(SharedErrorTexts, DatabaseErrorTextIsTheDatabasesOwnMessage) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  int code = sqlite3_exec(db, "SELECT * FROM missing_table", nullptr, nullptr, nullptr);
  EXPECT_EQ(database_error_text(code, db), "no such table: missing_table");
  sqlite3_close(db);
  EXPECT_EQ(database_error_text(SQLITE_BUSY, nullptr), "database is locked");
}

TEST(SharedErrorTexts, FirmwareExtensionsCompareWholeAndIgnoreAsciiCase) {
  for (const char* yes : {"axf", "ELF", "Hex", "bIN"}) EXPECT_TRUE(is_firmware_extension(yes)) << yes;
  for (const char* no : {"", "hexx", "he", "map", "bin.bak"}) EXPECT_FALSE(is_firmware_extension(no)) << no;
}

TEST(McpRegistryRedirects, FollowOnlyThreeTimesAndOnlyOnTheSameOrigin) {
  McpRegistryRedirectPolicy policy("https://registry.example.com/v0/servers");
  const std::string first = "https://registry.example.com/v0/servers?search=x";
  EXPECT_TRUE(policy.should_follow({first}, "https://REGISTRY.example.com:443/v0.1/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "https://other.example.com/v0/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "http://registry.example.com/v0/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "https://registry.example.com:8443/v0/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "not a url"));
  EXPECT_TRUE(policy.should_follow({first, "a", "b"}, "https://registry.example.com/c"));
  EXPECT_FALSE(policy.should_follow({first, "a", "b", "c"}, "https://registry.example.com/d"));
}

}  // namespace
}  // namespace mirel
