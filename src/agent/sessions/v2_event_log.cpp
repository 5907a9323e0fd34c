#include "agent/sessions/v2_event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "agent/sessions/session_storage_layout.h"
#include "base/sha256.h"
#include "core/agent_home.h"
#include "core/json/reader.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using platform::last_system_error_text;
using platform::UniqueFd;

constexpr char kFrameMagic[4] = {'M', 'R', 'L', '2'};
constexpr char kFooterMagic[4] = {'2', 'L', 'R', 'M'};
constexpr std::size_t kHeadBytes = 52;
constexpr std::size_t kFooterBytes = 12;

void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t get_u64(const char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Reads exactly `size` bytes at `offset`; short reads are resumed, EINTR retried.
// Returns the number of bytes read (less than `size` only at the end of the file), or -1.
ssize_t read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

struct OpenLog {
  UniqueFd fd;
  std::uint64_t length = 0;
};

Result<OpenLog> open_log_for_reading(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail("Unable to open v2 session event log: " + last_system_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("Unable to inspect v2 session event log: " + last_system_error_text());
  return OpenLog{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

Result<V2ScanResult> scan_open_log(int fd, std::uint64_t length, std::uint64_t start) {
  V2ScanResult result;
  std::uint64_t position = start;
  while (position < length) {
    if (length - position < kV2FrameOverhead) {
      result.torn_tail = true;
      break;
    }
    auto frame = read_v2_frame(fd, position, length - position);
    if (!frame.ok()) return frame.failure();
    if (!frame->has_value()) {
      result.torn_tail = true;
      break;
    }
    position += (*frame)->length;
    result.records.push_back(std::move((*frame)->record));
  }
  result.end_offset = position - start;
  return result;
}

// The first frame of a log: the header record, or none when the file ends inside it.
Result<std::optional<EventLogHeader>> read_header_frame(const fs::path& path) {
  auto log = open_log_for_reading(path);
  if (!log.ok()) return log.failure();
  auto frame = read_v2_frame(log->fd.get(), 0, log->length);
  if (!frame.ok()) return frame.failure();
  if (!frame->has_value()) return std::optional<EventLogHeader>();
  auto header = event_log_header_from_value((*frame)->record);
  if (!header.ok()) return fail("Unable to parse v2 session event log header: " + header.error().message);
  return std::optional<EventLogHeader>(std::move(*header));
}

Status cut_log(const fs::path& path, std::uint64_t length) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return fail("Unable to open v2 session event log for recovery: " + last_system_error_text());
  if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0 || ::fsync(fd.get()) != 0)
    return fail("Unable to recover v2 session event log tail: " + last_system_error_text());
  return {};
}

// The fast path: the last frame found through the footer.
Result<V2Frame> read_last_frame(int fd, std::uint64_t length) {
  if (length < kV2FrameOverhead) return fail("V2 session event log is shorter than one frame");
  char footer[kFooterBytes];
  if (read_at(fd, footer, kFooterBytes, length - kFooterBytes) != static_cast<ssize_t>(kFooterBytes))
    return fail("Unable to read v2 session event log footer: " + last_system_error_text());
  if (std::memcmp(footer, kFooterMagic, 4) != 0) return fail("V2 session event log footer magic is invalid");
  const std::uint64_t frame_length = get_u64(footer + 4);
  if (frame_length < kV2FrameOverhead || frame_length > length)
    return fail("V2 session event log footer frame length is invalid");
  auto frame = read_v2_frame(fd, length - frame_length, frame_length);
  if (!frame.ok()) return frame.failure();
  if (!frame->has_value()) return fail("V2 session event log last frame is truncated");
  if ((*frame)->length != frame_length) return fail("V2 session event log last frame length does not match footer");
  return std::move(**frame);
}

Status write_frame(const fs::path& path, std::string_view frame) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return fail("Unable to open v2 session event log for append: " + last_system_error_text());
  if (Status written = write_all(fd.get(), frame); !written.ok())
    return fail("Unable to append v2 session event frame: " + written.error().message);
  if (::fsync(fd.get()) != 0) return fail("Unable to append v2 session event frame: " + last_system_error_text());
  return {};
}

Result<std::string> record_frame(std::string record_text) {
  record_text.push_back('\n');
  return encode_v2_frame(record_text);
}

// A new log's folder entry must reach the disk with the log, or a crash could lose the whole file.
void sync_directory(const fs::path& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

Result<std::string> v2_compress(std::string_view bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), kV2ZstdLevel);
  if (ZSTD_isError(size)) return fail(ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

Result<std::string> v2_decompress_exact(std::string_view compressed, std::uint64_t expected_size) {
  // A frame that states its content size is checked before any output buffer exists.
  const unsigned long long stated = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (stated == ZSTD_CONTENTSIZE_ERROR) return fail("Unknown frame descriptor");
  if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != expected_size) return fail_with_code("size_mismatch", "uncompressed length does not match");
  std::string out(static_cast<std::size_t>(expected_size), '\0');
  const std::size_t size = ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed.size());
  if (ZSTD_isError(size)) {
    if (ZSTD_getErrorCode(size) == ZSTD_error_dstSize_tooSmall) return fail_with_code("size_mismatch", "uncompressed length does not match");
    return fail(ZSTD_getErrorName(size));
  }
  if (size != expected_size) return fail_with_code("size_mismatch", "uncompressed length does not match");
  return out;
}

Result<std::string> v2_decompress_whole(std::string_view compressed) {
  const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return fail("Unknown frame descriptor");
  if (size < 1 || size > kV2MaxUncompressedFrameBytes) return fail("content size is outside limits");
  return v2_decompress_exact(compressed, size);
}

Result<std::string> encode_v2_frame(std::string_view uncompressed) {
  auto compressed = v2_compress(uncompressed);
  if (!compressed.ok()) return fail("Unable to compress v2 session event frame: " + compressed.error().message);
  if (compressed->size() > kV2MaxCompressedFrameBytes || uncompressed.size() > kV2MaxUncompressedFrameBytes)
    return fail("Unable to serialize v2 session event frame: record exceeds the frame limits");
  const Sha256Digest digest = sha256(uncompressed);
  std::string frame;
  frame.reserve(compressed->size() + kV2FrameOverhead);
  frame.append(kFrameMagic, 4);
  put_u64(frame, compressed->size());
  put_u64(frame, uncompressed.size());
  frame.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  frame.append(*compressed);
  frame.append(kFooterMagic, 4);
  put_u64(frame, compressed->size() + kV2FrameOverhead);
  return frame;
}

Result<std::optional<V2Frame>> read_v2_frame(int fd, std::uint64_t offset, std::uint64_t remaining) {
  char head[kHeadBytes];
  const ssize_t got = read_at(fd, head, kHeadBytes, offset);
  if (got < 0) return fail("Unable to read v2 session event frame header: " + last_system_error_text());
  if (static_cast<std::size_t>(got) < kHeadBytes || remaining < kHeadBytes) return std::optional<V2Frame>();
  if (std::memcmp(head, kFrameMagic, 4) != 0) return fail("V2 session event frame magic is invalid");
  const std::uint64_t z = get_u64(head + 4);
  const std::uint64_t u = get_u64(head + 12);
  if (z < 1 || z > kV2MaxCompressedFrameBytes) return fail("V2 session compressed frame length is outside limits");
  if (u < 1 || u > kV2MaxUncompressedFrameBytes) return fail("V2 session uncompressed frame length is outside limits");
  if (remaining < z + kV2FrameOverhead) return std::optional<V2Frame>();
  std::string compressed(static_cast<std::size_t>(z), '\0');
  if (read_at(fd, compressed.data(), compressed.size(), offset + kHeadBytes) != static_cast<ssize_t>(z))
    return fail("Unable to read v2 session compressed frame: " + last_system_error_text());
  char footer[kFooterBytes];
  if (read_at(fd, footer, kFooterBytes, offset + kHeadBytes + z) != static_cast<ssize_t>(kFooterBytes))
    return fail("Unable to read v2 session event frame footer: " + last_system_error_text());
  if (std::memcmp(footer, kFooterMagic, 4) != 0) return fail("V2 session event frame footer magic is invalid");
  if (get_u64(footer + 4) != z + kV2FrameOverhead) return fail("V2 session event frame footer length does not match");
  auto bytes = v2_decompress_exact(compressed, u);
  if (!bytes.ok()) {
    if (bytes.error().code == "size_mismatch") return fail("V2 session event frame uncompressed length does not match");
    return fail("Unable to decompress v2 session event frame: " + bytes.error().message);
  }
  const Sha256Digest digest = sha256(*bytes);
  if (std::memcmp(digest.data(), head + 20, digest.size()) != 0)
    return fail("V2 session event frame checksum does not match");
  json::ParseOptions options;
  options.duplicate_key_error = json::duplicate_field_error;
  auto record = json::parse(*bytes, options);
  if (!record.ok()) return fail("Unable to parse v2 session event frame JSON: " + record.error().message);
  return std::optional<V2Frame>(V2Frame{std::move(*record), z + kV2FrameOverhead});
}

Result<std::uint64_t> parse_v2_log_record(const json::Value& record) {
  if (record.is_object()) {
    auto type = record.find("recordType");
    if (type != record.end() && type->is_string()) {
      const auto& name = type->get_ref<const std::string&>();
      if (name == "header") return std::uint64_t{0};
      if (name == "event") {
        auto seq = record.find("seq");
        if (seq == record.end() || json::kind_of(*seq) != json::Kind::unsigned_integer)
          return fail("V2 session event record is missing seq");
        return seq->get<std::uint64_t>();
      }
    }
  }
  return fail("V2 session event log has an unknown record type");
}

Result<V2ScanResult> scan_v2_event_log(const fs::path& log_path) { return scan_v2_event_log_from(log_path, 0); }

Result<V2ScanResult> scan_v2_event_log_from(const fs::path& log_path, std::uint64_t offset) {
  auto log = open_log_for_reading(log_path);
  if (!log.ok()) return log.failure();
  if (offset > log->length)
    return fail("V2 session event log offset " + std::to_string(offset) + " exceeds log bytes " +
                std::to_string(log->length));
  return scan_open_log(log->fd.get(), log->length, offset);
}

Result<std::optional<EventLogHeader>> read_v2_log_header_if_complete(const fs::path& log_path) {
  return read_header_frame(log_path);
}

Result<EventLogHeader> read_v2_log_header(const fs::path& log_path) {
  auto header = read_header_frame(log_path);
  if (!header.ok()) return header.failure();
  if (!header->has_value()) return fail("V2 session event log header frame is truncated");
  return std::move(**header);
}

Result<std::uint64_t> read_v2_log_last_record(const fs::path& log_path) {
  std::string fast_error;
  {
    auto log = open_log_for_reading(log_path);
    if (!log.ok()) return log.failure();
    auto last = read_last_frame(log->fd.get(), log->length);
    if (last.ok()) return parse_v2_log_record(last->record);
    fast_error = last.error().message;
  }
  auto scan = scan_v2_event_log(log_path);
  if (!scan.ok()) return fail(fast_error + "; full v2 event log scan failed: " + scan.error().message);
  if (scan->torn_tail) {
    MIREL_TRY(cut_log(log_path, scan->end_offset));
    if (scan->records.empty()) return fail("V2 session event log lost its header during recovery");
  }
  if (scan->records.empty()) return fail("V2 session event log contains no readable records");
  return parse_v2_log_record(scan->records.back());
}

Result<platform::FileLock> lock_v2_log(const fs::path& log_path) {
  fs::path lock_path = log_path;
  lock_path += ".lock";
  auto lock = platform::FileLock::acquire(lock_path);
  if (!lock.ok()) return fail("Unable to lock v2 session event log: " + lock.error().message);
  return lock;
}

Status create_v2_log_directory(const fs::path& log_path) {
  if (!log_path.has_parent_path()) return fail("V2 session event log path has no parent directory");
  if (Status created = create_private_folders(log_path.parent_path()); !created) {
    return fail("Unable to create v2 session event log directory: " + created.error().message);
  }
  return {};
}

Status append_v2_event(const fs::path& log_path, const EventLogHeader& header, const EventLogEvent& event) {
  MIREL_TRY(create_v2_log_directory(log_path));
  struct stat info {};
  bool new_log = false;
  if (::stat(log_path.c_str(), &info) != 0) {
    if (errno != ENOENT) return fail("Unable to inspect v2 session event log: " + last_system_error_text());
    new_log = true;
  } else if (info.st_size == 0) {
    new_log = true;
  } else {
    auto stored = read_header_frame(log_path);
    if (!stored.ok()) return stored.failure();
    if (!stored->has_value()) {
      // The file ends inside its first frame: a crash during the log's very first append. No
      // complete frame exists, so nothing is lost by starting the log over.
      MIREL_TRY(cut_log(log_path, 0));
      new_log = true;
    } else {
      const EventLogHeader& existing = **stored;
      if (existing.record_type != "header" || existing.format_version != header.format_version ||
          existing.scope != header.scope || existing.workspace_key != header.workspace_key ||
          existing.session_id != header.session_id)
        return fail("V2 session event log header identity does not match append target");
    }
  }
  std::uint64_t expected = 1;
  if (new_log) {
    auto header_frame = record_frame(json::encode_compact(header));
    if (!header_frame.ok()) return header_frame.failure();
    MIREL_TRY(write_frame(log_path, *header_frame));
    sync_directory(log_path.parent_path());
  } else {
    auto last = read_v2_log_last_record(log_path);
    if (!last.ok()) return last.failure();
    expected = *last == UINT64_MAX ? UINT64_MAX : *last + 1;
  }
  if (event.seq != expected)
    return fail("Session event sequence mismatch: expected " + std::to_string(expected) + ", got " +
                std::to_string(event.seq));
  auto event_frame = record_frame(json::encode_compact(event));
  if (!event_frame.ok()) return event_frame.failure();
  return write_frame(log_path, *event_frame);
}

Result<std::optional<MaterializedSnapshot>> read_v2_snapshot(const fs::path& snapshot_path) {
  auto compressed = read_store_file(snapshot_path, kV2MaxCompressedFrameBytes);
  if (!compressed.ok()) return fail("Unable to read v2 session snapshot: " + compressed.error().message);
  if (!compressed->has_value()) return std::optional<MaterializedSnapshot>();
  auto text = v2_decompress_whole(**compressed);
  if (!text.ok()) return fail("Unable to decompress v2 session snapshot: " + text.error().message);
  auto snapshot = json::decode_text<MaterializedSnapshot>(*text);
  if (!snapshot.ok()) return fail("Unable to parse v2 session snapshot: " + snapshot.error().message);
  return std::optional<MaterializedSnapshot>(std::move(*snapshot));
}

Status write_v2_snapshot(const fs::path& snapshot_path, const MaterializedSnapshot& snapshot) {
  MIREL_TRY(create_v2_log_directory(snapshot_path));
  std::string text = json::encode_compact(snapshot);
  text.push_back('\n');
  auto compressed = v2_compress(text);
  if (!compressed.ok()) return fail("Unable to compress v2 session snapshot: " + compressed.error().message);
  return write_v2_file_atomically(snapshot_path, *compressed, "v2 session snapshot");
}

}  // namespace mirel::agent
