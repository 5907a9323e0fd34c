#pragma once
// The message of an SQLite failure, as the usage statistics report it.

#include <sqlite3.h>

#include <string>

namespace mirel {

// The connection's own message when `result_code` is its latest error, else the
// result code's text.
std::string database_error_text(int result_code, sqlite3* connection);

}  // namespace mirel
