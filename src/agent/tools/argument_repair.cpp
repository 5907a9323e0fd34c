#include "agent/tools/argument_repair.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "agent/tools/tool_paths.h"
#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

bool path_is_blank(const json::Value& arguments) {
  auto path = arguments.find("path");
  if (path == arguments.end() || !path->is_string()) return true;
  return trim_unicode_whitespace(path->get_ref<const std::string&>()).empty();
}

bool has_iss_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  return equals_ignore_ascii_case(extension, ".iss");
}

// .iss files among the reference paths: a file itself, or any file below a referenced directory
// (links not followed, unreadable entries skipped).
std::vector<fs::path> iss_candidates(const std::vector<fs::path>& reference_paths) {
  std::vector<fs::path> candidates;
  for (const auto& reference : reference_paths) {
    std::error_code error;
    auto status = fs::status(reference, error);
    if (error) continue;
    if (fs::is_regular_file(status)) {
      if (has_iss_extension(reference)) candidates.push_back(reference);
      continue;
    }
    if (!fs::is_directory(status)) continue;
    fs::recursive_directory_iterator walk(reference, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      std::error_code entry_error;
      auto entry_status = walk->symlink_status(entry_error);
      if (entry_error || fs::is_directory(entry_status) || fs::is_symlink(entry_status)) continue;
      if (!has_iss_extension(walk->path())) continue;
      if (!check_sensitive_tool_path(walk->path()).ok()) continue;
      candidates.push_back(walk->path());
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

}  // namespace

std::optional<ArgumentRepair> repair_tool_arguments(std::string_view tool_name, const json::Value& arguments,
                                                    const std::vector<fs::path>& reference_paths) {
  if (!arguments.is_object()) return std::nullopt;
  if (tool_name == "list_workspace") {
    if (!path_is_blank(arguments)) return std::nullopt;
    json::Value repaired = arguments;
    repaired["path"] = ".";
    return ArgumentRepair{std::move(repaired), "list_workspace_root_path",
                          "list_workspace used an empty path, which deterministically means the current workspace root"};
  }
  if (tool_name == "edit_xlsx") {
    if (arguments.contains("sheets")) return std::nullopt;
    static constexpr std::array<const char*, 5> kTriggers = {"cells", "appendRows", "appendColumns", "mergeCells",
                                                             "unmergeCells"};
    if (std::none_of(kTriggers.begin(), kTriggers.end(), [&](const char* key) { return arguments.contains(key); })) {
      return std::nullopt;
    }
    static constexpr std::array<const char*, 9> kSheetKeys = {
        "sheetName",     "sheetIndex",            "cells",      "appendRows",  "appendRowsStartColumn",
        "appendColumns", "appendColumnsStartRow", "mergeCells", "unmergeCells"};
    json::Value repaired = arguments;
    json::Value sheet = json::Value::object();
    for (const char* key : kSheetKeys) {
      auto found = repaired.find(key);
      if (found == repaired.end()) continue;
      sheet[key] = std::move(*found);
      repaired.erase(key);
    }
    repaired["sheets"] = json::Value::array({std::move(sheet)});
    return ArgumentRepair{std::move(repaired), "edit_xlsx_single_sheet_shorthand",
                          "edit_xlsx used unambiguous top-level single-sheet operations, which were wrapped in one "
                          "sheets entry"};
  }
  if (tool_name == "read_file") {
    if (!path_is_blank(arguments)) return std::nullopt;
    auto candidates = iss_candidates(reference_paths);
    if (candidates.size() != 1) return std::nullopt;
    json::Value repaired = arguments;
    repaired["path"] = utf8_lossy(candidates.front().native());
    return ArgumentRepair{std::move(repaired), "read_file_single_external_iss_path",
                          "read_file was missing a path and the user request exposed exactly one external .iss "
                          "reference file"};
  }
  return std::nullopt;
}

void record_argument_repair(json::Value& result, const ArgumentRepair& repair, const json::Value& attempted) {
  if (!result.is_object()) return;
  result["runtimeArgumentRepair"] = json::Value{{"kind", repair.kind},
                                                {"reason", repair.reason},
                                                {"attemptedArguments", attempted},
                                                {"repairedArguments", repair.arguments}};
}

}  // namespace mirel::agent::tools
