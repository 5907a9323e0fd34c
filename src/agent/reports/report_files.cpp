#include "agent/reports/report_files.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/utf.h"
#include "platform/no_replace_file.h"

namespace mirel::agent {
namespace {

constexpr std::size_t kTitleLimit = 120;
constexpr std::size_t kSlugLimit = 40;
constexpr int kNameAttempts = 100;
constexpr std::int64_t kUtc8Offset = 28'800;

// Days since 1970-01-01 to a proleptic Gregorian date; exact over the whole int64 range of days.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719'468;
  std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  auto doe = static_cast<std::uint64_t>(days - era * 146'097);
  std::uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::uint64_t mp = (5 * doy + 2) / 153;
  day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string display(const std::filesystem::path& path) { return path.string(); }

}  // namespace

std::string format_report_time(std::int64_t unix_seconds, bool english) {
  std::int64_t shifted = unix_seconds > std::numeric_limits<std::int64_t>::max() - kUtc8Offset
                             ? std::numeric_limits<std::int64_t>::max()
                             : unix_seconds + kUtc8Offset;
  std::int64_t days = shifted / 86'400;
  std::int64_t rest = shifted % 86'400;
  if (rest < 0) rest += 86'400, days -= 1;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld ", static_cast<long long>(year), month, day,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return std::string(text) + (english ? "China Standard Time (UTC+8)" : "北京时间 (UTC+8)");
}

std::string choose_report_title(const std::optional<std::string>& model_title, std::string_view user_request,
                                std::string_view definition_title) {
  if (model_title) {
    std::string_view trimmed = trim_unicode_whitespace(*model_title);
    if (!trimmed.empty()) return std::string(take_scalars(trimmed, kTitleLimit));
  }
  while (!user_request.empty()) {
    std::size_t end = user_request.find('\n');
    std::string_view line = trim_unicode_whitespace(user_request.substr(0, end));
    std::size_t start = line.find_first_not_of("#*- \t");
    line = start == std::string_view::npos ? std::string_view() : line.substr(start);
    if (!line.empty()) return std::string(take_scalars(line, kTitleLimit));
    if (end == std::string_view::npos) break;
    user_request.remove_prefix(end + 1);
  }
  return std::string(definition_title);
}

std::string report_file_slug(std::string_view title) {
  std::string slug;
  std::size_t kept = 0;
  bool pending_dash = false;
  std::int32_t at = 0;
  auto length = static_cast<std::int32_t>(title.size());
  while (at < length && kept < kSlugLimit) {
    std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(title.data(), at, length, c);
    if (c >= 0 && u_isalnum(c)) {
      if (pending_dash && !slug.empty()) slug += '-', ++kept;
      pending_dash = false;
      if (kept >= kSlugLimit) break;
      if (c < 0x80) {
        slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      } else {
        slug.append(title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      }
      ++kept;
    } else {
      pending_dash = true;
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "task" : slug;
}

Result<std::filesystem::path> prepare_report_folder(const std::filesystem::path& workspace) {
  std::error_code ec;
  if (!std::filesystem::is_directory(workspace, ec)) {
    return fail("Agent report workspace is not a directory: " + display(workspace));
  }
  auto canonical_workspace = std::filesystem::canonical(workspace, ec);
  if (ec) return fail("Unable to resolve Agent report workspace " + display(workspace) + ": " + ec.message());
  std::filesystem::path current = workspace;
  for (const auto& component : std::filesystem::path(kReportFolder)) {
    current /= component;
    struct stat info {};
    if (::lstat(current.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return fail("Agent report directory cannot contain symbolic links: " + display(current));
      if (!S_ISDIR(info.st_mode)) return fail("Agent report path is not a directory: " + display(current));
      continue;
    }
    if (errno != ENOENT) {
      return fail("Unable to inspect Agent report directory " + display(current) + ": " + std::strerror(errno));
    }
    if (::mkdir(current.c_str(), 0777) != 0) {
      return fail("Unable to create Agent report directory " + display(current) + ": " + std::strerror(errno));
    }
  }
  auto folder = std::filesystem::canonical(current, ec);
  if (ec) return fail("Unable to resolve Agent report directory " + display(current) + ": " + ec.message());
  auto [ws_end, folder_at] = std::mismatch(canonical_workspace.begin(), canonical_workspace.end(), folder.begin(), folder.end());
  if (ws_end != canonical_workspace.end()) return fail("Agent report directory resolves outside the workspace");
  return folder;
}

Result<CreatedReportFile> create_report_file(const std::filesystem::path& folder, std::int64_t unix_millis,
                                             std::string_view slug, std::string_view bytes) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = "agent-report-" + std::to_string(unix_millis) + "-" + std::string(slug) +
                       (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".html";
    auto path = folder / name;
    auto created = platform::create_file_no_replace(path, bytes, std::nullopt);
    if (created) return CreatedReportFile{path, name};
    if (created.error().code == platform::kNoReplaceExists) continue;
    if (created.error().code == platform::kNoReplaceWrite) {
      return fail("Unable to write Agent report " + display(path) + ": " + created.error().message);
    }
    return fail("Unable to create Agent report " + display(path) + ": " + created.error().message);
  }
  return fail("Unable to allocate a unique Agent report filename");
}

}  // namespace mirel::agent
