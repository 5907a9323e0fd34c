#include "core/database_error_text.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(DatabaseErrorText, IsTheDatabasesOwnMessage) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  int code = sqlite3_exec(db, "SELECT * FROM missing_table", nullptr, nullptr, nullptr);
  EXPECT_EQ(database_error_text(code, db), "no such table: missing_table");
  sqlite3_close(db);
  EXPECT_EQ(database_error_text(SQLITE_BUSY, nullptr), "database is locked");
}

}  // namespace
}  // namespace mirel
