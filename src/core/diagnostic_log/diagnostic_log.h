#pragma once
// The program's one logging facility. Any thread may call it; it never waits
// for the disk and never fails visibly.

#include <chrono>
#include <string>
#include <string_view>

namespace mirel {

// level: "ERROR", "WARN", "DEBUG"; anything else is stored as "INFO".
void write_diagnostic_log(std::string_view level, std::string_view message);

// Asks the writer to store everything queued so far; true when it confirmed
// within `timeout` or when there was nothing to flush.
bool flush_diagnostic_log(std::chrono::milliseconds timeout);

// `text` followed by "\nDebug log: " and the diagnostic store root.
std::string append_debug_log_hint(std::string_view text);

}  // namespace mirel
