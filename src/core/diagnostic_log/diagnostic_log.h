#pragma once
// The program's one logging facility. Any thread of any of the programs may
// call it; it never waits for the disk and never fails visibly. Each call
// becomes a redacted one-line record, queued (at most 128 waiting) for the
// thread `mirel-diagnostic-writer`, which stores batches in the diagnostic
// store under the profile folder, shared by every process of the user.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/diagnostic_log/paths.h"

namespace mirel {

// level: "ERROR", "WARN", "DEBUG"; anything else is stored as "INFO".
// Dropped silently when the profile folder cannot be resolved.
void write_diagnostic_log(std::string_view level, std::string_view message);

// The log call for callers that already hold the `logs` folder. A record that
// cannot be queued (writer unavailable, queue full) is dropped and counted.
void enqueue_diagnostic_record(const std::filesystem::path& logs_folder, std::string_view level,
                               std::string_view message);

// Asks the writer to store everything queued so far; true when it confirmed
// within `timeout` or when there was nothing to flush.
bool flush_diagnostic_log(std::chrono::milliseconds timeout);

// `text` followed by "\nDebug log: " and the diagnostic store root.
std::string append_debug_log_hint(std::string_view text);

// The process entry calls this with the start-up mode it selected (tray host,
// plugin extension host, or anything else as main) before the first log
// call; it decides the segment names and the quota class of this process.
void set_diagnostic_log_source(DiagnosticSource source);
DiagnosticSource diagnostic_log_source();

struct DiagnosticLossCounters {
  std::uint64_t dropped_records = 0;  // not queued
  std::uint64_t failed_batches = 0;   // queued but not stored
};
DiagnosticLossCounters diagnostic_loss_counters();

}  // namespace mirel
