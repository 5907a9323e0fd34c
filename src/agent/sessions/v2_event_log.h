#pragma once
// Version-2 event log files and snapshot files.
//
// A log is a run of self-checking frames, one JSON record each (a header, then events numbered
// from 1). Frame, all integers little-endian, Z + 64 bytes in all:
//   "MRL2" | Z: u64 compressed length (1..64 MiB) | U: u64 uncompressed length (1..256 MiB)
//   | SHA-256 of the U bytes | Z bytes of one zstd frame (level 3) | "2LRM" | Z + 64: u64
// The uncompressed bytes are one compact JSON object and a line feed. The footer lets the last
// record be found with two seeks; frames are appended with O_APPEND and flushed one by one.
// A snapshot file is one compact JSON `MaterializedSnapshot` and a line feed, zstd-compressed,
// replaced whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/sessions/v2_records.h"
#include "base/result.h"
#include "core/json/value.h"
#include "platform/file_lock.h"

namespace mirel::agent {

inline constexpr std::uint64_t kV2FrameOverhead = 64;
inline constexpr std::uint64_t kV2MaxCompressedFrameBytes = 64ULL << 20;
inline constexpr std::uint64_t kV2MaxUncompressedFrameBytes = 256ULL << 20;
inline constexpr int kV2ZstdLevel = 3;

// zstd at level 3 and the bounded inverse (the result must be exactly `expected_size` bytes).
Result<std::string> v2_compress(std::string_view bytes);
Result<std::string> v2_decompress_exact(std::string_view compressed, std::uint64_t expected_size);

// A whole-file zstd frame (snapshot, journal) that states its content size, bounded like a frame.
Result<std::string> v2_decompress_whole(std::string_view compressed);

// The bytes of one frame holding `uncompressed` (a record's text with its line feed).
Result<std::string> encode_v2_frame(std::string_view uncompressed);

struct V2Frame {
  json::Value record;
  std::uint64_t length = 0;  // Z + 64
};
// A frame read at `offset` of an open file with `remaining` bytes from there to the end of the
// file: the record, none when the file ends inside the frame, or the damage found.
Result<std::optional<V2Frame>> read_v2_frame(int fd, std::uint64_t offset, std::uint64_t remaining);

// The seq of a record (0 for a header).
Result<std::uint64_t> parse_v2_log_record(const json::Value& record);

struct V2ScanResult {
  std::vector<json::Value> records;
  std::uint64_t end_offset = 0;  // end of the last complete frame, counted from the scan's start
  bool torn_tail = false;  // the file ends inside a frame
};
Result<V2ScanResult> scan_v2_event_log(const std::filesystem::path& log_path);
Result<V2ScanResult> scan_v2_event_log_from(const std::filesystem::path& log_path, std::uint64_t offset);

Result<EventLogHeader> read_v2_log_header(const std::filesystem::path& log_path);
// The same, but none (instead of the truncated-header error) when the log holds no complete frame.
Result<std::optional<EventLogHeader>> read_v2_log_header_if_complete(const std::filesystem::path& log_path);
// The seq of the last record through the footer; falls back to a scan and cuts a torn tail.
Result<std::uint64_t> read_v2_log_last_record(const std::filesystem::path& log_path);

// Holds writes and tail repairs of one log against other processes sharing the profile: a lock
// file beside the log ("<log name>.lock"). The log's folder must exist.
Result<platform::FileLock> lock_v2_log(const std::filesystem::path& log_path);

Status create_v2_log_directory(const std::filesystem::path& log_path);
// Writes the header frame first into a missing or empty log (or one left with no complete frame
// by a crash during its first append); otherwise checks the stored header and the seq.
Status append_v2_event(const std::filesystem::path& log_path, const EventLogHeader& header,
                       const EventLogEvent& event);

// None when the file does not exist. No identity or digest check here.
Result<std::optional<MaterializedSnapshot>> read_v2_snapshot(const std::filesystem::path& snapshot_path);
Status write_v2_snapshot(const std::filesystem::path& snapshot_path, const MaterializedSnapshot& snapshot);

}  // namespace mirel::agent
