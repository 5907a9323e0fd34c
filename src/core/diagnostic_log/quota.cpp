#include "core/diagnostic_log/quota.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "base/utf.h"
#include "core/diagnostic_log/paths.h"
#include "core/diagnostic_log/record.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Calls `visit(name, stat)` for each entry of `folder` except "." and "..";
// entries that vanish between listing and lstat are passed over.
template <typename Visit>
Status for_each_entry(const fs::path& folder, Visit visit) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return diagnostic_io_error(errno);
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return diagnostic_io_error(errno);
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // deleted meanwhile by the other writer class
      return diagnostic_io_error(errno);
    }
    MIREL_TRY(visit(name, st));
  }
}

// A bucket that is not a real folder is skipped and counted: one stray object
// must not stop the cleanup that keeps the whole store writable.
Status inventory_bucket_if_folder(const fs::path& bucket, std::vector<DiagnosticInventoryEntry>& inventory) {
  auto present = ensure_diagnostic_directory(bucket, false);
  if (!present.ok()) {
    count_diagnostic_foreign_entry();
    return {};
  }
  return inventory_diagnostic_bucket(bucket, inventory);
}

Status write_retention_file(const fs::path& root, bool tray_class, std::uint64_t now_seconds) {
  const fs::path path = root / (tray_class ? "retention-tray.json" : "retention.json");
  auto existing = inspect_diagnostic_file(path);
  if (!existing.ok()) {
    // Only a marker for the reader; a stray object in its place must not
    // keep the cleanup from freeing room.
    count_diagnostic_foreign_entry();
    return {};
  }
  const std::string text =
      "{\"retentionApplied\":true,\"lastCleanupAt\":" + std::to_string(now_seconds) + "}\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return diagnostic_io_error(errno);
  const ssize_t written = ::write(fd, text.data(), text.size());
  const int write_errno = errno;
  ::close(fd);
  if (written < 0) return diagnostic_io_error(write_errno);
  if (static_cast<std::size_t>(written) != text.size()) return diagnostic_io_error(ENOSPC);
  return {};
}

}  // namespace

Status inventory_diagnostic_bucket(const fs::path& bucket, std::vector<DiagnosticInventoryEntry>& inventory) {
  auto present = ensure_diagnostic_directory(bucket, false);
  MIREL_TRY(present);
  if (!*present) return {};
  return for_each_entry(bucket, [&](std::string_view name, const struct stat& st) -> Status {
    if (!is_diagnostic_segment_name(utf8_lossy(name))) return {};
    if (!S_ISREG(st.st_mode)) {
      count_diagnostic_foreign_entry();
      return {};
    }
    inventory.push_back({bucket / std::string(name), static_cast<std::uint64_t>(st.st_size),
                         st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec)});
    return {};
  });
}

Status check_diagnostic_quota(const DiagnosticQuotaRequest& request) {
  if (request.incoming_bytes > request.byte_quota) return fail("Diagnostic batch exceeds quota");

  std::vector<DiagnosticInventoryEntry> inventory;
  MIREL_TRY(inventory_bucket_if_folder(request.root / "runtime", inventory));
  MIREL_TRY(inventory_bucket_if_folder(request.root / "incidents", inventory));
  const fs::path sessions = request.root / "sessions";
  auto sessions_present = ensure_diagnostic_directory(sessions, false);
  if (!sessions_present.ok()) {
    count_diagnostic_foreign_entry();
  } else if (*sessions_present) {
    MIREL_TRY(for_each_entry(sessions, [&](std::string_view name, const struct stat& st) -> Status {
      if (!is_diagnostic_session_id(name)) return {};
      if (!S_ISDIR(st.st_mode)) {
        count_diagnostic_foreign_entry();
        return {};
      }
      return inventory_bucket_if_folder(sessions / std::string(name), inventory);
    }));
  }
  // An overgrown store is not refused: the count limit of each class below
  // deletes its oldest files, which brings the store back under the limit.

  std::sort(inventory.begin(), inventory.end(), [](const auto& a, const auto& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.path < b.path;
  });
  std::erase_if(inventory, [&](const DiagnosticInventoryEntry& entry) {
    return entry.path.filename().string().starts_with("tray-") != request.tray_class;
  });

  std::uint64_t total = 0;
  for (const auto& entry : inventory) total = saturating_add(total, entry.size);
  std::uint64_t count = inventory.size();
  const std::uint64_t limit = request.tray_class ? kDiagnosticTrayFileLimit : kDiagnosticMainFileLimit;
  std::uint64_t deletions = 0;

  for (const auto& entry : inventory) {
    if (entry.path == request.target) continue;
    const std::uint64_t after = saturating_add(total, request.incoming_bytes);
    const bool expired = saturating_sub(request.now_seconds, entry.modified) > request.retention_seconds;
    if (!expired && after <= request.byte_quota && count < limit) continue;
    auto current = inspect_diagnostic_file(entry.path);
    MIREL_TRY(current);
    if (!current->has_value()) continue;
    if ((*current)->size != entry.size) return fail("Diagnostic segment changed during cleanup");
    if (deletions == 0) MIREL_TRY(write_retention_file(request.root, request.tray_class, request.now_seconds));
    if (::unlink(entry.path.c_str()) != 0) return diagnostic_io_error(errno);
    total = saturating_sub(total, entry.size);
    count = saturating_sub(count, 1);
    ++deletions;
    const fs::path folder = entry.path.parent_path();
    if (folder.parent_path() == sessions) ::rmdir(folder.c_str());  // fails harmlessly unless empty
  }

  const std::uint64_t after = saturating_add(total, request.incoming_bytes);
  if (after > request.byte_quota || count >= limit) return fail("Diagnostic store has no remaining quota");
  return {};
}

}  // namespace mirel
