#include "core/diagnostic_log/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <array>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/agent_home.h"
#include "core/diagnostic_log/record.h"
#include "platform/system_error.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotOrdinaryFile = "Diagnostic file is not an ordinary file";
constexpr std::string_view kNotOrdinaryDirectory = "Diagnostic directory is not an ordinary directory";

std::atomic<std::uint64_t> foreign_entries{0};

// Decimal digits after at most one "+", fitting in `bits` unsigned bits.
bool is_bounded_decimal(std::string_view text, unsigned bits) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned __int128 value = 0;
  const unsigned __int128 max = bits == 128 ? ~static_cast<unsigned __int128>(0)
                                            : (static_cast<unsigned __int128>(1) << bits) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

Result<std::optional<struct stat>> lstat_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  if (errno == ENOENT) return std::optional<struct stat>();
  return diagnostic_io_error(errno);
}

}  // namespace

std::string_view diagnostic_source_word(DiagnosticSource source) {
  switch (source) {
    case DiagnosticSource::tray: return "tray";
    case DiagnosticSource::plugin: return "plugin";
    case DiagnosticSource::main: break;
  }
  return "main";
}

Error diagnostic_io_error(int error_number) { return Error(platform::system_error_text(error_number)); }

std::uint64_t diagnostic_foreign_entries() { return foreign_entries.load(std::memory_order_relaxed); }
void count_diagnostic_foreign_entry() { foreign_entries.fetch_add(1, std::memory_order_relaxed); }

Result<std::optional<DiagnosticFileInfo>> inspect_diagnostic_file(const fs::path& path) {
  auto st = lstat_path(path);
  MIREL_TRY(st);
  if (!st->has_value()) return std::optional<DiagnosticFileInfo>();
  const struct stat& s = **st;
  if (!S_ISREG(s.st_mode)) return fail(std::string(kNotOrdinaryFile));
  DiagnosticFileInfo info;
  info.size = static_cast<std::uint64_t>(s.st_size);
  info.modified = std::chrono::seconds(s.st_mtim.tv_sec) + std::chrono::nanoseconds(s.st_mtim.tv_nsec);
  return std::optional<DiagnosticFileInfo>(info);
}

Result<bool> ensure_diagnostic_directory(const fs::path& path, bool create) {
  auto st = lstat_path(path);
  MIREL_TRY(st);
  if (st->has_value()) {
    if (S_ISDIR((*st)->st_mode)) return true;
    return fail(std::string(kNotOrdinaryDirectory));
  }
  if (!create) return false;
  // Private: the log may hold paths and texts of the user's work.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return diagnostic_io_error(errno);
  return ensure_diagnostic_directory(path, false);
}

Result<std::optional<fs::path>> resolve_diagnostic_root(const fs::path& logs_folder, bool create) {
  using Found = std::optional<fs::path>;
  if (create && logs_folder.has_parent_path()) {
    // The profile folder: private from the first write, whichever service writes first.
    if (Status created = create_private_folders(logs_folder.parent_path()); !created) return created.failure();
  }
  auto logs = ensure_diagnostic_directory(logs_folder, create);
  MIREL_TRY(logs);
  if (!*logs) return Found();
  const fs::path root = logs_folder / "v2";
  auto v2 = ensure_diagnostic_directory(root, create);
  MIREL_TRY(v2);
  if (!*v2) return Found();
  return Found(root);
}

Result<std::optional<fs::path>> resolve_diagnostic_bucket(const fs::path& root,
                                                          std::optional<std::string_view> session_id,
                                                          bool create) {
  using Found = std::optional<fs::path>;
  const fs::path parent = root / (session_id ? "sessions" : "runtime");
  auto present = ensure_diagnostic_directory(parent, create);
  MIREL_TRY(present);
  if (!*present) return Found();
  if (!session_id) return Found(parent);
  if (!is_diagnostic_session_id(*session_id)) return fail("Invalid diagnostic session ID");
  const fs::path bucket = parent / std::string(*session_id);
  auto bucket_present = ensure_diagnostic_directory(bucket, create);
  MIREL_TRY(bucket_present);
  if (!*bucket_present) return Found();
  return Found(bucket);
}

Result<DiagnosticStoreLock> lock_diagnostic_store(const fs::path& root, bool tray_class,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const fs::path lock_path = root / (tray_class ? ".recovery-quota.lock" : ".quota.lock");
  auto st = lstat_path(lock_path);
  MIREL_TRY(st);
  platform::UniqueFd fd;
  if (st->has_value() && S_ISDIR((*st)->st_mode)) {
    // A stray folder in the lock file's place would refuse every batch for
    // good. flock works on folders too, and every process of the class lands
    // here alike, so the folder itself serves as the lock.
    count_diagnostic_foreign_entry();
    fd.reset(::open(lock_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  } else if (st->has_value() && !S_ISREG((*st)->st_mode)) {
    return fail(std::string(kNotOrdinaryFile));  // links are never followed
  } else {
    fd.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  }
  if (!fd) return diagnostic_io_error(errno);
  while (true) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return DiagnosticStoreLock{std::move(fd)};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return diagnostic_io_error(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail_with_code("timed_out", "Diagnostic store is busy");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool is_diagnostic_segment_name(std::string_view name) {
  if (!name.ends_with(".log")) return false;
  name.remove_suffix(4);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = name.find('-', start);
    parts.push_back(name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 4) return false;
  static constexpr std::array<std::string_view, 5> kSources = {"main", "tray", "plugin", "cli", "helper"};
  bool known_source = false;
  for (std::string_view source : kSources) known_source = known_source || parts[0] == source;
  return known_source && is_bounded_decimal(parts[1], 128) && is_bounded_decimal(parts[2], 32) &&
         is_bounded_decimal(parts[3], 64);
}

}  // namespace mirel
