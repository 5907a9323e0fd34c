#pragma once
// A prepared SQLite statement for the usage store: numbered parameters, values
// always bound (never spliced into the text), errors as the library's message.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::usage {

class SqliteStatement {
 public:
  static Result<SqliteStatement> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return fail(sqlite3_errmsg(db));
    }
    return SqliteStatement(db, statement);
  }
  SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
    other.statement_ = nullptr;
  }
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  ~SqliteStatement() { sqlite3_finalize(statement_); }

  Status bind(int index, std::string_view text) {
    return check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  Status bind(int index, std::uint64_t value) {
    return check(sqlite3_bind_int64(statement_, index, static_cast<sqlite3_int64>(value)));
  }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind_optional(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : check(sqlite3_bind_null(statement_, index));
  }

  // Ready to run again with new bindings.
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

  // True while a row is ready; false at the end.
  Result<bool> step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return fail(sqlite3_errmsg(db_));
  }

  bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  // A column that does not hold text is the library's type-mismatch message.
  Result<std::string_view> text(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return fail(sqlite3_errstr(SQLITE_MISMATCH));
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  int column_type(int column) const { return sqlite3_column_type(statement_, column); }

 private:
  SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Status check(int code) {
    if (code != SQLITE_OK) return fail(sqlite3_errmsg(db_));
    return {};
  }
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

}  // namespace mirel::usage
