#pragma once
// The process-wide registry of the program's own file writes, and the file reads that consult it.
//
// A writer registers a write before touching the file and confirms it with the bytes it wrote;
// the registry keeps the last eight confirmed writes of each file (size, times, SHA-256). A
// snapshot read then tells whether the bytes it got are one of those writes ("internal") or were
// read while a program write was in flight or the file was moving ("pending"), so the editor can
// tell its own and the agent's writes from outside changes. Paths compare exactly (Linux file
// names are case-sensitive); a path is keyed by its canonical form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/record.h"
#include "core/text_encoding/text_decoding.h"

namespace mirel {

// A registered write. Dropping it unconfirmed finishes the write without a record.
class TrackedFileWrite {
 public:
  TrackedFileWrite(TrackedFileWrite&& other) noexcept;
  TrackedFileWrite& operator=(TrackedFileWrite&&) = delete;
  ~TrackedFileWrite();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend TrackedFileWrite track_file_write(const std::filesystem::path& path);
  friend void confirm_tracked_file_write(TrackedFileWrite handle, std::string_view bytes);
  friend void release_tracked_file_write(TrackedFileWrite handle);
  TrackedFileWrite(std::filesystem::path path, std::string key, std::uint64_t generation)
      : path_(std::move(path)), key_(std::move(key)), generation_(generation) {}

  std::filesystem::path path_;  // normalised
  std::string key_;
  std::uint64_t generation_ = 0;
  bool finished_ = false;
};

// The canonical path when the file exists; else the absolute path with its parent canonicalised
// when that parent exists.
std::filesystem::path normalize_tracked_path(const std::filesystem::path& path);

TrackedFileWrite track_file_write(const std::filesystem::path& path);
// Records the write when the file on disk has exactly the written length, then finishes it.
void confirm_tracked_file_write(TrackedFileWrite handle, std::string_view bytes);
// Encodes the text again to learn the written bytes; an unknown label drops the handle.
void confirm_tracked_text_write(TrackedFileWrite handle, std::string_view text, std::string_view encoding_label);
// Finishes the write without a record (the file no longer exists).
void release_tracked_file_write(TrackedFileWrite handle);

bool is_program_write_pending(const std::filesystem::path& path);

enum class FileSyncSource { internal, pending };
struct FileSync {
  FileSyncSource source = FileSyncSource::internal;
  std::string revision;  // decimal generation
  friend bool operator==(const FileSync&, const FileSync&) = default;
};
MIREL_ENUM(FileSyncSource, "FileSyncSource", variant(FileSyncSource::internal, "internal"),
           variant(FileSyncSource::pending, "pending"));
MIREL_RECORD(FileSync, "FileSync", field(&FileSync::source, "source", required),
             field(&FileSync::revision, "revision", required));

struct FileTimes {
  std::optional<std::int64_t> modified_ns;
  std::optional<std::int64_t> created_ns;
  friend bool operator==(const FileTimes&, const FileTimes&) = default;
};

struct FileSnapshot {
  std::uint64_t size = 0;  // metadata taken after the read
  FileTimes times;
  bool readonly = false;   // the user may not write the file
  std::string bytes;
  std::optional<FileSync> file_sync;
};

// No limit: the whole file. A limit L: at most L bytes, "File changed on disk; reload before
// opening" when more came.
Result<FileSnapshot> read_file_snapshot(const std::filesystem::path& path,
                                        std::optional<std::uint64_t> byte_limit = std::nullopt);

struct TextFileSnapshot {
  std::uint64_t size = 0;
  FileTimes times;
  bool readonly = false;
  std::string disk_version;  // SHA-256 hex of the bytes read
  std::string text;
  const char* encoding = kEncodingUtf8;
  std::optional<FileSync> file_sync;
};
Result<TextFileSnapshot> read_text_file_snapshot(const std::filesystem::path& path);

// A tracked whole-file write of a text: the label (default "utf-8") is mapped and the text
// encoded before anything is registered; the bytes reach the file through a temporary sibling
// that is flushed and renamed over it, keeping the file's mode, so a failed write leaves the old
// bytes ("Unable to save file: {error}"). A link is followed: its target is replaced.
Status encode_text_for_save(const std::filesystem::path& path, std::string_view text,
                            std::optional<std::string_view> encoding_label = std::nullopt);

}  // namespace mirel
