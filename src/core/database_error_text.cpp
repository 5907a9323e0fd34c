#include "core/database_error_text.h"

namespace mirel {

std::string database_error_text(int result_code, sqlite3* connection) {
  if (connection != nullptr && sqlite3_extended_errcode(connection) == result_code) {
    return sqlite3_errmsg(connection);
  }
  return sqlite3_errstr(result_code);
}

}  // namespace mirel
