#include "core/diagnostic_log/diagnostic_log.h"

// Placeholder until the diagnostic store lands: records are discarded.

namespace mirel {

void write_diagnostic_log(std::string_view, std::string_view) {}

bool flush_diagnostic_log(std::chrono::milliseconds) { return true; }

std::string append_debug_log_hint(std::string_view text) { return std::string(text); }

}  // namespace mirel
