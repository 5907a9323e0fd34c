#include "commands/text_file_save/text_file_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/sha256.h"
#include "base/utf.h"
#include "core/text_encoding/text_encoding.h"
#include "core/workspace_files/write_registry.h"
#include "platform/atomic_file.h"
#include "platform/no_replace_file.h"
#include "platform/unique_fd.h"

namespace mirel::commands {

namespace {

namespace fs = std::filesystem;

std::string system_text(int error) { return std::strerror(error); }

Failure changed() { return fail(std::string(kFileChangedText)); }


Result<std::string> encode_contents(std::string_view contents, const std::optional<std::string>& encoding) {
  MIREL_TRY_ASSIGN(const char* normalized, parse_text_encoding(encoding.value_or("utf-8")));
  return encode_text(contents, normalized);
}

// The content hash of an open file, or the conflict when it is larger than an editor hashes.
Result<std::string> hash_open_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("Unable to inspect file: " + system_text(errno));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxGuardedSaveBytes) return changed();
  Sha256 digest;
  std::uint64_t total = 0;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("Unable to read file: " + system_text(errno));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > kMaxGuardedSaveBytes) return changed();
    digest.update(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  return digest_hex(digest.finish());
}

Result<SavedFileMetadata> saved_metadata(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("Unable to inspect saved file: " + system_text(errno));
  SavedFileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  if (info.st_mtim.tv_sec >= 0) {
    metadata.modified_ms = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
  }
  return metadata;
}

// A new file is published only while no entry has its name, so a file that appeared meanwhile
// is never replaced.
Status create_new_file(const fs::path& path, std::string_view bytes) {
  Status created = platform::create_file_no_replace(path, bytes, std::nullopt);
  if (created) return {};
  if (created.error().code == platform::kNoReplaceExists) return changed();
  return fail("Unable to save file: " + created.error().message);
}

Status replace_existing_file(const fs::path& path, std::string_view bytes, const std::string& expected_hash) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return changed();
    return fail("Unable to save file: " + system_text(errno));
  }
  // Another guarded save of this file holds the lock until its rename is done.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(std::string(kFileBusyText));
    return fail("Unable to save file: " + system_text(errno));
  }
  struct stat locked {};
  if (::fstat(fd.get(), &locked) != 0) return fail("Unable to inspect file: " + system_text(errno));
  if (!S_ISREG(locked.st_mode)) return fail("Unable to save file: " + system_text(EISDIR));
  MIREL_TRY_ASSIGN(std::string hash, hash_open_file(fd.get()));
  if (hash != expected_hash) return changed();

  platform::AtomicFileOptions options;
  options.bare_errors = true;
  auto writer = platform::AtomicFileWriter::begin(path, options);
  if (!writer) return fail("Unable to save file: " + writer.error().message);
  if (auto written = writer->write(bytes); !written) return fail("Unable to save file: " + written.error().message);
  // The name must still lead to the file that was checked (not replaced or removed meanwhile).
  struct stat current {};
  if (::stat(path.c_str(), &current) != 0 || current.st_dev != locked.st_dev || current.st_ino != locked.st_ino) {
    return changed();
  }
  if (auto committed = writer->commit(); !committed && committed.error().code != platform::kAtomicStageFlushFolder) {
    return fail("Unable to save file: " + committed.error().message);
  }
  return {};
}

// The real file behind a link is the one the editor opened and the one replaced.
fs::path save_target(const fs::path& path) {
  std::error_code ignored;
  fs::path target = fs::exists(path, ignored) ? fs::canonical(path, ignored) : path;
  return target.empty() ? path : target;
}

Status replace_whole_file(const fs::path& path, std::string_view bytes) {
  platform::AtomicFileOptions options;
  options.bare_errors = true;
  Status replaced = platform::replace_file_atomically(path, bytes, options);
  if (!replaced && replaced.error().code != platform::kAtomicStageFlushFolder) {
    return fail("Unable to save file: " + replaced.error().message);
  }
  return {};
}

}  // namespace

Result<SavedFileMetadata> save_text_file_unguarded(const fs::path& path, std::string_view contents,
                                                   const std::optional<std::string>& encoding) {
  MIREL_TRY_ASSIGN(std::string bytes, encode_contents(contents, encoding));
  fs::path target = save_target(path);
  TrackedFileWrite tracked = track_file_write(target);
  MIREL_TRY(replace_whole_file(target, bytes));
  MIREL_TRY_ASSIGN(SavedFileMetadata metadata, saved_metadata(target));
  confirm_tracked_file_write(std::move(tracked), bytes);
  return metadata;
}

Result<SavedFileMetadata> save_text_file_with_encoding(const fs::path& path, std::string_view contents,
                                                       const std::optional<std::string>& encoding,
                                                       const ExpectedDiskState& expected) {
  MIREL_TRY_ASSIGN(std::string bytes, encode_contents(contents, encoding));
  fs::path target = save_target(path);
  // Dropped unconfirmed on every failure, which withdraws the registration.
  TrackedFileWrite tracked = track_file_write(target);
  Status written = expected.expected_hash ? replace_existing_file(target, bytes, *expected.expected_hash)
                                          : create_new_file(target, bytes);
  if (!written) return written.failure();
  MIREL_TRY_ASSIGN(SavedFileMetadata metadata, saved_metadata(target));
  confirm_tracked_file_write(std::move(tracked), bytes);
  return metadata;
}

}  // namespace mirel::commands
