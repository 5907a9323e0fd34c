#include "core/mcu/flash_firmware_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>

#include "base/ascii.h"
#include "base/utf.h"
#include "platform/contained_path.h"

namespace mirel::mcu {

namespace {

namespace fs = std::filesystem;

bool is_pruned_folder(const fs::path& name) {
  std::string lower = ascii_lowercase(name.native());
  return lower == ".git" || lower == ".svn" || lower == "node_modules";
}

std::uint64_t modified_ms(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  if (seconds > UINT64_MAX / 1000) return 0;
  return seconds * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// The candidate for one file of the walk, or none when it is skipped.
std::optional<FlashFirmwareCandidate> candidate_for(const fs::path& file, const fs::path& root) {
  std::string extension = file.extension().native();
  if (extension.empty() || !is_valid_utf8(extension)) return std::nullopt;
  extension = ascii_lowercase(std::string_view(extension).substr(1));
  if (extension != "bin" && extension != "hex") return std::nullopt;
  std::error_code error;
  fs::path canonical = fs::canonical(file, error);
  if (error) return std::nullopt;
  auto relative = platform::relative_below(root, canonical);
  if (!relative || *relative == ".") return std::nullopt;
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0 || size > kMaxFlashFirmwareBytes) return std::nullopt;
  FlashFirmwareCandidate candidate;
  candidate.path = utf8_lossy(canonical.native());
  candidate.relative_path = utf8_lossy(relative->generic_string());
  std::replace(candidate.relative_path.begin(), candidate.relative_path.end(), '\\', '/');
  candidate.kind = extension;
  candidate.size = size;
  candidate.modified_at_ms = modified_ms(info);
  return candidate;
}

}  // namespace

bool compare_flash_candidates(const FlashFirmwareCandidate& a, const FlashFirmwareCandidate& b) {
  if (a.modified_at_ms != b.modified_at_ms) return a.modified_at_ms > b.modified_at_ms;
  std::string lower_a = ascii_lowercase(a.relative_path);
  std::string lower_b = ascii_lowercase(b.relative_path);
  if (lower_a != lower_b) return lower_a < lower_b;
  return a.relative_path < b.relative_path;
}

Result<FlashFirmwareScan> scan_flash_firmware_candidates(std::string_view workspace, std::size_t entry_limit) {
  std::error_code error;
  fs::path root = fs::canonical(fs::path(std::string(trim_unicode_whitespace(workspace))), error);
  if (error) return fail("Unable to resolve Mirel flash workspace: " + error.message());
  if (!fs::is_directory(root, error)) return fail("Mirel flash workspace path must reference a directory");

  FlashFirmwareScan scan;
  std::size_t processed = 0;
  bool stopped = false;
  // Every entry of the walk counts, unreadable ones included; the one after the limit stops it.
  auto count_entry = [&] {
    if (processed == entry_limit) {
      stopped = scan.truncated = true;
      return false;
    }
    ++processed;
    return true;
  };
  // An explicit stack of folders: no recursion, however deep the tree.
  std::vector<fs::path> pending{root};
  while (!pending.empty() && !stopped) {
    fs::path folder = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator it(folder, fs::directory_options::none, error);
    if (error) continue;
    for (; !stopped && it != fs::directory_iterator(); it.increment(error)) {
      if (error) {
        count_entry();
        break;
      }
      const fs::directory_entry& entry = *it;
      std::error_code type_error;
      fs::file_status status = entry.symlink_status(type_error);
      if (status.type() == fs::file_type::directory && is_pruned_folder(entry.path().filename())) continue;
      if (!count_entry() || type_error) continue;
      if (status.type() == fs::file_type::directory) {
        pending.push_back(entry.path());
        continue;
      }
      if (status.type() != fs::file_type::regular) continue;
      auto candidate = candidate_for(entry.path(), root);
      if (!candidate) continue;
      auto place = std::upper_bound(scan.candidates.begin(), scan.candidates.end(), *candidate, compare_flash_candidates);
      scan.candidates.insert(place, std::move(*candidate));
      if (scan.candidates.size() > kMaxFlashCandidates) {
        scan.candidates.pop_back();
        scan.truncated = true;
      }
    }
  }
  return scan;
}

}  // namespace mirel::mcu
