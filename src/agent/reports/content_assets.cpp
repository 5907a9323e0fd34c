#include "agent/reports/content_assets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "agent/reports/content_records.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "platform/contained_path.h"
#include "platform/no_replace_file.h"
#include "platform/unique_fd.h"

namespace mirel::agent {

namespace {

namespace fs = std::filesystem;

Error unavailable(std::string_view message) { return content_error("UNAVAILABLE", message); }
Error unsafe(std::string_view message) { return content_error("UNSAFE_PATH", message); }

Result<fs::path> canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return fail(error.message());
  return canonical;
}

bool is_bounded_regular(const struct stat& info) {
  return S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= kMaxContentAssetBytes;
}

// Publishing within this process runs under one lock, so the existence check, the capacity
// count and the rename of one publisher never interleave with another's.
std::mutex& registration_lock() {
  static std::mutex lock;
  return lock;
}

// Counts the folder's entries ("." and ".." aside), stopping at the capacity.
Result<std::size_t> count_entries(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail("list");
  std::size_t count = 0;
  errno = 0;
  while (count < kMaxSessionContentAssets) {
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return fail("list");
  return count;
}

// Compares an entry already published under the target name with the bytes of this publisher.
Status compare_existing(const fs::path& target, std::string_view bytes, std::string_view differs) {
  MIREL_TRY_ASSIGN(std::string existing, read_content_asset(target));
  if (existing == bytes) return {};
  return content_error("HASH_MISMATCH", differs);
}

}  // namespace

bool is_valid_content_identity(std::string_view text) {
  if (text.empty() || text.size() > 256 || !is_valid_utf8(text)) return false;
  if (trim_unicode_whitespace(text).size() != text.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return false;
  }
  return true;
}

Result<std::string> content_workspace_id(const fs::path& workspace) {
  auto canonical = canonical_path(workspace);
  if (!canonical) return content_error("UNAVAILABLE", "workspace is unavailable");
  std::error_code error;
  if (!fs::is_directory(*canonical, error)) return content_error("INVALID", "workspace is not a directory");
  return sha256_hex(utf8_lossy(canonical->native()));
}

Status ensure_asset_dir_level(const fs::path& level, bool create) {
  if (create && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
    return unavailable("cannot create asset directory");
  }
  struct stat info {};
  if (::lstat(level.c_str(), &info) != 0) return unavailable("asset directory is unavailable");
  if (!S_ISDIR(info.st_mode)) return unsafe("asset directory must not be a link or reparse point");
  return {};
}

Result<fs::path> content_asset_dir(const fs::path& profile, std::string_view session_id, bool create) {
  if (!is_valid_content_identity(session_id)) return content_error("INVALID", "invalid session identity");
  MIREL_TRY(ensure_asset_dir_level(profile, false));
  auto canonical_profile = canonical_path(profile);
  if (!canonical_profile) return unavailable("asset root unavailable");
  fs::path folder = profile;
  for (const std::string& level : {std::string("sessions"), std::string("assets"), sha256_hex(session_id),
                                   std::string("report-content")}) {
    folder /= level;
    MIREL_TRY(ensure_asset_dir_level(folder, create));
  }
  auto canonical = canonical_path(folder);
  if (!canonical) return unavailable("asset directory unavailable");
  auto relative = platform::relative_below(*canonical_profile, *canonical);
  if (!relative || *relative == ".") return unsafe("asset directory escaped root");
  return std::move(*canonical);
}

Result<std::string> read_content_asset(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return unavailable("content asset is missing");
  if (!is_bounded_regular(info)) return unsafe("content asset must be a bounded regular file");
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return unavailable("content asset cannot be opened");
  if (::fstat(fd.get(), &info) != 0) return unavailable("content asset metadata unavailable");
  if (!is_bounded_regular(info)) return unsafe("invalid opened content asset");
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kMaxContentAssetBytes) {
    std::size_t want = std::min<std::size_t>(sizeof buffer, kMaxContentAssetBytes + 1 - bytes.size());
    ssize_t got = ::read(fd.get(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unavailable("content asset cannot be read");
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > kMaxContentAssetBytes) return content_error("TOO_LARGE", "stored content exceeds limit");
  return bytes;
}

Status publish_content_asset(const fs::path& profile, std::string_view session_id, std::string_view content_id,
                             std::string_view bytes) {
  std::lock_guard guard(registration_lock());
  MIREL_TRY_ASSIGN(fs::path folder, content_asset_dir(profile, session_id, true));
  fs::path target = folder / (std::string(content_id) + ".json");
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0) return compare_existing(target, bytes, "existing content asset changed");

  auto count = count_entries(folder);
  if (!count) return unavailable("cannot inspect content asset directory");
  if (*count >= kMaxSessionContentAssets) return content_error("CAPACITY", "session content asset capacity reached");

  Status created = platform::create_file_no_replace(target, bytes, 0600, [&]() -> Status {
    MIREL_TRY_ASSIGN(fs::path again, content_asset_dir(profile, session_id, false));
    if (again != folder) return unsafe("content asset directory changed");
    return {};
  });
  if (created) return {};
  const std::string& code = created.error().code;
  if (code == platform::kNoReplaceExists) return compare_existing(target, bytes, "concurrent content asset differs");
  if (code == platform::kNoReplaceCreateTemp) return unavailable("cannot allocate content asset");
  if (code == platform::kNoReplaceWrite) return unavailable("cannot write content asset");
  if (code == platform::kNoReplacePublish) return unavailable("cannot publish content asset");
  return created.failure();
}

}  // namespace mirel::agent
