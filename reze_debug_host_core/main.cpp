#include <chrono>

#include "core/diagnostic_log/diagnostic_log.h"

int main() {
  // Every program stores what it logged before it exits.
  (void)mirel::flush_diagnostic_log(std::chrono::seconds(5));
  return 0;
}
