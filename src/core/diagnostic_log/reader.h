#pragma once
// Reads the diagnostic log of one AI session: its bucket in the diagnostic
// store and the earlier log files, merged in time order and bounded in bytes,
// lines and reading time. Takes no lock and never writes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel {

struct SessionRuntimeLogMetadata {
  std::uint32_t layout_version = 2;
  std::vector<std::string> sources;  // "v2", "legacy-session", "legacy-global"
  std::uint64_t files_read = 0;
  bool scan_limited = false;
  std::uint64_t read_errors = 0;
  bool retention_applied = false;
  bool flush_timed_out = false;
  std::uint64_t writer_dropped_records = 0;
  std::uint64_t writer_failed_batches = 0;
};

MIREL_RECORD(SessionRuntimeLogMetadata, "SessionRuntimeLogMetadata",
             field(&SessionRuntimeLogMetadata::layout_version, "layoutVersion", required),
             field(&SessionRuntimeLogMetadata::sources, "sources", required),
             field(&SessionRuntimeLogMetadata::files_read, "filesRead", required),
             field(&SessionRuntimeLogMetadata::scan_limited, "scanLimited", required),
             field(&SessionRuntimeLogMetadata::read_errors, "readErrors", required),
             field(&SessionRuntimeLogMetadata::retention_applied, "retentionApplied", required),
             field(&SessionRuntimeLogMetadata::flush_timed_out, "flushTimedOut", required),
             field(&SessionRuntimeLogMetadata::writer_dropped_records, "writerDroppedRecords", required),
             field(&SessionRuntimeLogMetadata::writer_failed_batches, "writerFailedBatches", required));

// The answer of `ai_read_session_runtime_log`, written in declaration order.
struct SessionRuntimeLog {
  std::optional<std::string> contents;  // kept lines in order; nullopt when none
  bool truncated = false;
  SessionRuntimeLogMetadata metadata;
};
MIREL_RECORD(SessionRuntimeLog, "SessionRuntimeLog",
             field(&SessionRuntimeLog::contents, "contents", optional),
             field(&SessionRuntimeLog::truncated, "truncated", required),
             field(&SessionRuntimeLog::metadata, "metadata", required));

struct DiagnosticReadLimits {
  std::size_t candidate_files = 4096;
  std::uint64_t read_bytes = 128ull << 20;
  std::chrono::milliseconds read_time{3000};
  std::size_t line_bytes = 131072;  // with its line feed
  std::size_t kept_bytes = 2ull << 20;
  std::size_t kept_lines = 20000;
};

// The body of `ai_read_session_runtime_log`: flushes the writer (1 s), reads,
// and adds the writer's loss counters.
Result<SessionRuntimeLog> read_session_runtime_log(std::string_view session_id);

// The read itself, without the three writer fields.
Result<SessionRuntimeLog> read_session_diagnostic_logs(const std::filesystem::path& logs_folder,
                                                       std::string_view session_id,
                                                       const DiagnosticReadLimits& limits = {});

// The line's `logTimeMs=`, else its third word as seconds times 1000, else 0.
std::uint64_t diagnostic_line_time_ms(std::string_view line);

}  // namespace mirel
