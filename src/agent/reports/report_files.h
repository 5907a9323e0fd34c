#pragma once
// Where agent report pages go and how they are named: the workspace's report folder (made safely
// inside the workspace, never through a link), the report time in UTC+8, the page title, the
// file-name slug, and exclusive creation of a new page file under a unique name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::agent {

inline constexpr std::string_view kReportFolder = ".ai/docs/report";

// "2026-01-02 03:04:05 China Standard Time (UTC+8)" (or "北京时间 (UTC+8)") from Unix seconds.
std::string format_report_time(std::int64_t unix_seconds, bool english);

// The model's title, else the first meaningful line of the request, else the definition's title.
std::string choose_report_title(const std::optional<std::string>& model_title, std::string_view user_request,
                                std::string_view definition_title);

// Letters and digits kept (ASCII lowered), other runs as one "-", at most 40 characters; "task" when empty.
std::string report_file_slug(std::string_view title);

// Makes `.ai/docs/report` below the workspace, one folder at a time, refusing links and
// non-folders on the way, and checks that it resolves inside the workspace. Gives its canonical path.
Result<std::filesystem::path> prepare_report_folder(const std::filesystem::path& workspace);

struct CreatedReportFile {
  std::filesystem::path path;
  std::string name;
};

// Writes `bytes` to a new file "agent-report-{millis}-{slug}{suffix}.html" in `folder`; an existing
// name moves on to the next suffix ("-1" to "-99"). Never replaces a file.
Result<CreatedReportFile> create_report_file(const std::filesystem::path& folder, std::int64_t unix_millis,
                                             std::string_view slug, std::string_view bytes);

}  // namespace mirel::agent
