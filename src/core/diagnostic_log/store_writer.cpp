#include "core/diagnostic_log/store_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "core/diagnostic_log/quota.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

constexpr auto kStoreLockTimeout = std::chrono::milliseconds(200);
constexpr std::string_view kIncidentBucket = "@incident";

std::string segment_file_name(std::string_view boot_id, std::uint64_t counter) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(counter));
  return std::string(boot_id) + "-" + digits + ".log";
}

std::uint64_t now_ms(const DiagnosticStoreWriter& writer) {
  return writer.clock ? writer.clock->wall_ms() : diagnostic_now_ms();
}

bool triggers_incident(const DiagnosticRecord& record) {
  return record.level == "ERROR" || (record.message.find("UI responsiveness") != std::string::npos &&
                                     record.message.find("event=stalled") != std::string::npos);
}

void remember_in_tail(DiagnosticStoreWriter& writer, const std::string& line) {
  writer.tail.push_back(line);
  writer.tail_bytes += line.size();
  while (writer.tail_bytes > kDiagnosticTailBytes && !writer.tail.empty()) {
    writer.tail_bytes -= writer.tail.front().size();
    writer.tail.pop_front();
  }
}

// Opens a new segment (create-new) or an existing one (append). A new segment
// whose session folder the other writer class's cleanup just removed gets its
// folder back once.
int open_segment(const fs::path& bucket_folder, const fs::path& path, bool is_new) {
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (is_new ? O_CREAT | O_EXCL : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0 && is_new && errno == ENOENT && ensure_diagnostic_directory(bucket_folder, true).ok()) {
    fd = ::open(path.c_str(), flags, 0600);
  }
  return fd;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return diagnostic_io_error(errno);
    }
    if (written == 0) return diagnostic_io_error(ENOSPC);
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_bucket_group(DiagnosticStoreWriter& writer, const fs::path& root, const std::string& bucket_name,
                          std::uint64_t day, const std::vector<std::string>& lines) {
  auto bucket = resolve_diagnostic_bucket(
      root, bucket_name.empty() ? std::nullopt : std::optional<std::string_view>(bucket_name), true);
  MIREL_TRY(bucket);
  if (!bucket->has_value()) return fail("Missing diagnostic bucket");
  return append_diagnostic_line(writer, root, **bucket, bucket_name, day, lines);
}

Status write_locked_batch(DiagnosticStoreWriter& writer, const fs::path& root,
                          const std::vector<DiagnosticRecord>& records) {
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::string>> groups;
  bool incident = false;
  for (const DiagnosticRecord& record : records) {
    ++writer.record_counter;
    std::string line = format_diagnostic_line(record, writer.boot_id, writer.record_counter);
    remember_in_tail(writer, line);
    groups[{record.session_id.value_or(""), record.time_ms / kMillisecondsPerDay}].push_back(std::move(line));
    incident = incident || triggers_incident(record);
  }
  // A bucket that cannot be written (say, a stray file in a session folder's
  // place) costs its own lines, not those of the buckets after it.
  Status result;
  for (const auto& [key, lines] : groups) {
    const auto& [bucket_name, day] = key;
    Status written = write_bucket_group(writer, root, bucket_name, day, lines);
    if (!written.ok() && result.ok()) result = std::move(written);
  }
  const std::uint64_t now = now_ms(writer);
  if (incident && (!writer.last_incident_ms || now >= *writer.last_incident_ms + kDiagnosticIncidentSpacingMs)) {
    const fs::path incidents = root / "incidents";
    MIREL_TRY(ensure_diagnostic_directory(incidents, true));
    const std::vector<std::string> tail(writer.tail.begin(), writer.tail.end());
    const std::string bucket_name(kIncidentBucket);
    MIREL_TRY(append_diagnostic_line(writer, root, incidents, bucket_name, now / kMillisecondsPerDay, tail));
    writer.open_segments.erase(bucket_name);  // each snapshot starts its own segment
    writer.last_incident_ms = now;
  }
  return result;
}

}  // namespace

DiagnosticStoreWriter open_diagnostic_store_writer(const fs::path& logs_folder, DiagnosticSource source,
                                                   const DiagnosticStoreLimits& limits) {
  DiagnosticStoreWriter writer;
  writer.logs_folder = logs_folder;
  writer.source = source;
  writer.tray_class = source == DiagnosticSource::tray;
  const std::uint64_t tray_share = std::max<std::uint64_t>(limits.byte_quota / 16, 1);
  writer.byte_quota = writer.tray_class ? tray_share
                                        : (limits.byte_quota > tray_share ? limits.byte_quota - tray_share : 0);
  writer.segment_limit = std::min(limits.segment_size, writer.byte_quota);
  writer.retention_seconds = limits.retention_seconds;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  writer.boot_id = std::string(diagnostic_source_word(source)) + "-" + std::to_string(ns < 0 ? 0 : ns) + "-" +
                   std::to_string(::getpid());
  return writer;
}

std::string format_diagnostic_line(const DiagnosticRecord& record, std::string_view boot_id, std::uint64_t seq) {
  std::string line;
  line.reserve(record.message.size() + boot_id.size() + 96);
  line += '[';
  line += record.level;
  line += "] - ";
  line += std::to_string(record.time_ms / 1000);
  line += " logTimeMs=";
  line += std::to_string(record.time_ms);
  line += " logBoot=";
  line += boot_id;
  line += " logSeq=";
  line += std::to_string(seq);
  line += ' ';
  line += record.message;
  line += '\n';
  return line;
}

Status write_diagnostic_batch(DiagnosticStoreWriter& writer, const std::vector<DiagnosticRecord>& records) {
  auto root = resolve_diagnostic_root(writer.logs_folder, true);
  MIREL_TRY(root);
  if (!root->has_value()) return fail("Missing diagnostic root");
  auto lock = lock_diagnostic_store(**root, writer.tray_class, kStoreLockTimeout);
  MIREL_TRY(lock);
  return write_locked_batch(writer, **root, records);  // the lock goes with this scope
}

Status append_diagnostic_line(DiagnosticStoreWriter& writer, const fs::path& root, const fs::path& bucket_folder,
                              const std::string& bucket_name, std::uint64_t day,
                              const std::vector<std::string>& lines) {
  std::string chunk;
  for (const std::string& line : lines) {
    if (line.size() > writer.segment_limit) return fail("Diagnostic line exceeds segment limit");
    if (!chunk.empty() && chunk.size() + line.size() > writer.segment_limit) {
      MIREL_TRY(write_diagnostic_chunk(writer, root, bucket_folder, bucket_name, day, chunk));
      chunk.clear();
    }
    chunk += line;
  }
  if (!chunk.empty()) MIREL_TRY(write_diagnostic_chunk(writer, root, bucket_folder, bucket_name, day, chunk));
  return {};
}

Status write_diagnostic_chunk(DiagnosticStoreWriter& writer, const fs::path& root, const fs::path& bucket_folder,
                              const std::string& bucket_name, std::uint64_t day, std::string_view chunk) {
  bool is_new = true;
  fs::path segment;
  if (auto open = writer.open_segments.find(bucket_name); open != writer.open_segments.end()) {
    auto info = inspect_diagnostic_file(open->second.path);
    MIREL_TRY(info);
    if (info->has_value() && open->second.day == day && chunk.size() + (*info)->size <= writer.segment_limit) {
      is_new = false;
      segment = open->second.path;
    }
  }
  if (is_new) {
    ++writer.segment_counter;
    segment = bucket_folder / segment_file_name(writer.boot_id, writer.segment_counter);
    if (writer.open_segments.size() >= kDiagnosticOpenSegmentLimit) writer.open_segments.clear();
    writer.open_segments[bucket_name] = {segment, day};
  }

  DiagnosticQuotaRequest quota;
  quota.root = root;
  quota.target = segment;
  quota.incoming_bytes = chunk.size();
  quota.byte_quota = writer.byte_quota;
  quota.retention_seconds = writer.retention_seconds;
  quota.now_seconds = now_ms(writer) / 1000;
  quota.tray_class = writer.tray_class;
  MIREL_TRY(check_diagnostic_quota(quota));
  MIREL_TRY(ensure_diagnostic_directory(bucket_folder, true));

  const int fd = open_segment(bucket_folder, segment, is_new);
  if (fd < 0) return diagnostic_io_error(errno);
  struct stat st {};
  const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  Status written = write_all(fd, chunk);
  if (!written.ok()) {
    // No partial line stays behind. Should cutting back fail too, the open
    // segment is forgotten below, so nothing is appended after the remnant.
    if (::ftruncate(fd, before) != 0) {
    }
    writer.open_segments.erase(bucket_name);
  }
  ::close(fd);
  return written;
}

}  // namespace mirel
