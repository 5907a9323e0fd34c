#pragma once
// Appends diagnostic records to the store as lines of segment files: records
// that name an AI session go to that session's bucket, all others to
// `runtime`; one segment never spans two UTC days or two writers. The most
// recent lines are kept in memory and copied into `incidents` when an error or
// a stalled user interface is logged. Only the log's writer thread uses it.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/diagnostic_log/paths.h"
#include "core/diagnostic_log/record.h"

namespace mirel {

struct DiagnosticStoreLimits {
  std::uint64_t segment_size = 8ull << 20;
  std::uint64_t byte_quota = 256ull << 20;  // split between the tray class (1/16) and the rest
  std::uint64_t retention_seconds = 1209600;
};

inline constexpr std::size_t kDiagnosticTailBytes = 131072;
inline constexpr std::uint64_t kDiagnosticIncidentSpacingMs = 60000;
inline constexpr std::size_t kDiagnosticOpenSegmentLimit = 32;
inline constexpr std::uint64_t kMillisecondsPerDay = 86400000;

struct DiagnosticStoreWriter {
  struct OpenSegment {
    std::filesystem::path path;
    std::uint64_t day = 0;
  };

  std::filesystem::path logs_folder;
  DiagnosticSource source = DiagnosticSource::main;
  bool tray_class = false;
  std::string boot_id;  // "<source>-<ns since epoch>-<pid>"
  std::uint64_t segment_limit = 0;
  std::uint64_t byte_quota = 0;
  std::uint64_t retention_seconds = 0;
  std::uint64_t segment_counter = 0;
  std::uint64_t record_counter = 0;  // logSeq of the last line
  std::deque<std::string> tail;
  std::size_t tail_bytes = 0;
  std::map<std::string, OpenSegment> open_segments;  // by bucket name ("" runtime, "@incident")
  std::optional<std::uint64_t> last_incident_ms;
  // Snapshot spacing and retention age; none: the system clock (read without
  // the shared clock object, which the detached writer may outlive at exit).
  const Clock* clock = nullptr;
};

DiagnosticStoreWriter open_diagnostic_store_writer(const std::filesystem::path& logs_folder,
                                                   DiagnosticSource source,
                                                   const DiagnosticStoreLimits& limits = {});

// "[LEVEL] - <s> logTimeMs=<ms> logBoot=<boot id> logSeq=<n> <message>\n"
std::string format_diagnostic_line(const DiagnosticRecord& record, std::string_view boot_id, std::uint64_t seq);

// Writes one batch under the store lock of the writer's class (0.2 s time-out).
Status write_diagnostic_batch(DiagnosticStoreWriter& writer, const std::vector<DiagnosticRecord>& records);

// Writes whole lines in chunks that fit a segment; a line longer than the
// segment limit fails with "Diagnostic line exceeds segment limit".
Status append_diagnostic_line(DiagnosticStoreWriter& writer, const std::filesystem::path& root,
                              const std::filesystem::path& bucket_folder, const std::string& bucket_name,
                              std::uint64_t day, const std::vector<std::string>& lines);

// Appends one chunk to the bucket's open segment or starts a new one; a
// failed write leaves the segment as it was.
Status write_diagnostic_chunk(DiagnosticStoreWriter& writer, const std::filesystem::path& root,
                              const std::filesystem::path& bucket_folder, const std::string& bucket_name,
                              std::uint64_t day, std::string_view chunk);

}  // namespace mirel
