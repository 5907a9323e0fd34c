#include "core/workspace_files/write_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>

#include "base/ascii.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/text_encoding/text_encoding.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"

namespace mirel {
namespace {

constexpr std::size_t kHistoryLimit = 8;
constexpr std::size_t kEntryLimit = 4096;

struct FileWriteRecord {
  std::uint64_t size = 0;
  FileTimes times;
  Sha256Digest sha256{};
  std::uint64_t generation = 0;
};

struct WriteRegistryEntry {
  std::deque<FileWriteRecord> history;
  std::set<std::uint64_t> pending;
  std::uint64_t readers = 0;
  std::uint64_t generation = 0;
};

struct Registry {
  std::mutex mutex;
  std::uint64_t counter = 0;
  std::unordered_map<std::string, WriteRegistryEntry> entries;

  std::uint64_t raise() {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
    return counter;
  }
  void prune() {
    while (entries.size() > kEntryLimit) {
      auto idle = entries.end();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.readers == 0 && it->second.pending.empty()) {
          idle = it;
          break;
        }
      }
      if (idle == entries.end()) return;
      entries.erase(idle);
    }
  }
};

Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

std::string registry_key(const std::filesystem::path& normalized) {
  std::string key = utf8_lossy(normalized.native());
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

struct Metadata {
  std::uint64_t size = 0;
  FileTimes times;
  bool readonly = false;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

Result<Metadata> read_metadata(const std::filesystem::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return fail(platform::last_system_error_text());
  Metadata metadata;
  metadata.size = info.stx_size;
  metadata.times.modified_ns = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1000000000 + info.stx_mtime.tv_nsec;
  if (info.stx_mask & STATX_BTIME)
    metadata.times.created_ns = static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
  metadata.readonly = ::access(path.c_str(), W_OK) != 0;
  return metadata;
}

void finish_write(const std::string& key, std::uint64_t generation, std::optional<FileWriteRecord> record) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::uint64_t finished = reg.raise();
  auto it = reg.entries.find(key);
  if (it != reg.entries.end()) {
    it->second.pending.erase(generation);
    it->second.generation = finished;
    if (record) {
      record->generation = finished;
      it->second.history.push_back(std::move(*record));
      while (it->second.history.size() > kHistoryLimit) it->second.history.pop_front();
    }
  }
  reg.prune();
}

}  // namespace

std::filesystem::path normalize_tracked_path(const std::filesystem::path& path) {
  if (path.empty()) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::filesystem::path canonical(real);
    std::free(real);
    return canonical;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  if (absolute.has_parent_path() && absolute.has_filename()) {
    if (char* parent = ::realpath(absolute.parent_path().c_str(), nullptr)) {
      std::filesystem::path joined = std::filesystem::path(parent) / absolute.filename();
      std::free(parent);
      return joined;
    }
  }
  return absolute;
}

TrackedFileWrite::TrackedFileWrite(TrackedFileWrite&& other) noexcept
    : path_(std::move(other.path_)), key_(std::move(other.key_)), generation_(other.generation_),
      finished_(other.finished_) {
  other.finished_ = true;
}

TrackedFileWrite::~TrackedFileWrite() {
  if (!finished_) finish_write(key_, generation_, std::nullopt);
}

TrackedFileWrite track_file_write(const std::filesystem::path& path) {
  std::filesystem::path normalized = normalize_tracked_path(path);
  std::string key = registry_key(normalized);
  Registry& reg = registry();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(reg.mutex);
    generation = reg.raise();
    WriteRegistryEntry& entry = reg.entries[key];
    entry.pending.insert(generation);
    entry.generation = generation;
    reg.prune();
  }
  return TrackedFileWrite(std::move(normalized), std::move(key), generation);
}

void confirm_tracked_file_write(TrackedFileWrite handle, std::string_view bytes) {
  Sha256Digest digest = sha256(bytes);
  std::optional<FileWriteRecord> record;
  auto metadata = read_metadata(handle.path_);
  if (metadata.ok() && metadata->size == bytes.size())
    record = FileWriteRecord{metadata->size, metadata->times, digest, 0};
  handle.finished_ = true;
  finish_write(handle.key_, handle.generation_, std::move(record));
}

void confirm_tracked_text_write(TrackedFileWrite handle, std::string_view text, std::string_view encoding_label) {
  auto name = parse_text_encoding(encoding_label);
  if (!name.ok()) return;
  auto bytes = encode_text(text, *name);
  if (!bytes.ok()) return;
  confirm_tracked_file_write(std::move(handle), *bytes);
}

void release_tracked_file_write(TrackedFileWrite handle) {
  handle.finished_ = true;
  finish_write(handle.key_, handle.generation_, std::nullopt);
}

bool is_program_write_pending(const std::filesystem::path& path) {
  std::string key = registry_key(normalize_tracked_path(path));
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.entries.find(key);
  return it != reg.entries.end() && !it->second.pending.empty();
}

Result<FileSnapshot> read_file_snapshot(const std::filesystem::path& path, std::optional<std::uint64_t> byte_limit) {
  std::filesystem::path normalized = normalize_tracked_path(path);
  std::string key = registry_key(normalized);
  Registry& reg = registry();
  std::uint64_t start_generation = 0;
  {
    std::lock_guard lock(reg.mutex);
    WriteRegistryEntry& entry = reg.entries[key];
    ++entry.readers;
    start_generation = entry.generation;
    reg.prune();
  }
  struct Lease {
    Registry& reg;
    const std::string& key;
    ~Lease() {
      std::lock_guard lock(reg.mutex);
      auto it = reg.entries.find(key);
      if (it != reg.entries.end() && it->second.readers > 0) --it->second.readers;
      reg.prune();
    }
  } lease{reg, key};

  auto before = read_metadata(normalized);
  if (!before.ok()) return fail("Unable to inspect file: " + before.error().message);
  auto bytes = read_file_bytes(normalized, byte_limit);
  if (!bytes.ok()) return fail("Unable to read file: " + bytes.error().message);
  if (byte_limit && bytes->size() > *byte_limit) return fail("File changed on disk; reload before opening");
  auto after = read_metadata(normalized);
  if (!after.ok()) return fail("Unable to inspect file: " + after.error().message);
  Sha256Digest digest = sha256(*bytes);

  FileSnapshot snapshot{after->size, after->times, after->readonly, std::move(*bytes), std::nullopt};
  const bool stable = before->size == after->size && before->times == after->times &&
                      snapshot.bytes.size() == before->size;
  std::lock_guard lock(reg.mutex);
  auto it = reg.entries.find(key);
  std::uint64_t now = it == reg.entries.end() ? 0 : it->second.generation;
  if (now != start_generation || !stable || (it != reg.entries.end() && !it->second.pending.empty())) {
    snapshot.file_sync = FileSync{FileSyncSource::pending, std::to_string(now)};
  } else if (it != reg.entries.end()) {
    auto& history = it->second.history;
    for (auto record = history.rbegin(); record != history.rend(); ++record) {
      if (record->size == after->size && record->times == after->times && record->sha256 == digest) {
        snapshot.file_sync = FileSync{FileSyncSource::internal, std::to_string(record->generation)};
        break;
      }
    }
    // Content the program did not write: older records can no longer match.
    if (!snapshot.file_sync) history.clear();
  }
  return snapshot;
}

Result<TextFileSnapshot> read_text_file_snapshot(const std::filesystem::path& path) {
  MIREL_TRY_ASSIGN(FileSnapshot snapshot, read_file_snapshot(path));
  std::string disk_version = sha256_hex(snapshot.bytes);
  MIREL_TRY_ASSIGN(DecodedText decoded, decode_text_file(snapshot.bytes));
  return TextFileSnapshot{snapshot.size,         snapshot.times,        snapshot.readonly,
                          std::move(disk_version), std::move(decoded.text), decoded.encoding,
                          std::move(snapshot.file_sync)};
}

Status encode_text_for_save(const std::filesystem::path& path, std::string_view text,
                            std::optional<std::string_view> encoding_label) {
  MIREL_TRY_ASSIGN(const char* name, parse_text_encoding(encoding_label.value_or(kEncodingUtf8)));
  MIREL_TRY_ASSIGN(std::string bytes, encode_text(text, name));
  TrackedFileWrite handle = track_file_write(path);
  Status written = platform::replace_file_atomically(handle.path(), bytes);
  if (!written) return fail("Unable to save file: " + written.error().message);
  confirm_tracked_file_write(std::move(handle), bytes);
  return {};
}

}  // namespace mirel
