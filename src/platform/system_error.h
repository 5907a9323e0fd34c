#pragma once
// The text of an operating-system error number, as error messages carry it.

#include <cerrno>
#include <string>
#include <system_error>

namespace mirel::platform {

inline std::string system_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

inline std::string last_system_error_text() { return system_error_text(errno); }

}  // namespace mirel::platform
