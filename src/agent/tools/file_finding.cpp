#include "agent/tools/file_finding.h"

#include <sys/stat.h>

#include <algorithm>

#include "agent/tools/ignore_walk.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/ascii.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultMaxResults = 100;
constexpr std::uint64_t kMaxResults = 1000;

}  // namespace

void sort_entries_by_path(json::Value& entries) {
  std::sort(entries.begin(), entries.end(), [](const json::Value& a, const json::Value& b) {
    return a["path"].get_ref<const std::string&>() < b["path"].get_ref<const std::string&>();
  });
}

bool visit_find_files_entry(const WorkspaceToolContext& context, const fs::path& path, bool external,
                            bool is_directory, std::string_view kind, const CompiledGlobList& include,
                            const CompiledGlobList& exclude, std::uint64_t max_results, json::Value& results) {
  if (results.size() >= max_results) return true;
  if (kind == "file" && is_directory) return false;
  if (kind == "directory" && !is_directory) return false;
  if (!is_directory && !check_tool_path_rules(context, path, external).ok()) return false;
  std::string match_path = glob_match_path(context, path, external);
  if (!exclude.empty() && path_matches_any_glob(match_path, exclude)) return false;
  if (!path_matches_any_glob(match_path, include)) return false;
  results.push_back(json::Value{{"path", resolve_tool_path(context, path, external)},
                                {"kind", is_directory ? "directory" : "file"}});
  return false;
}

ToolResult run_find_files_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto path_text = optional_path_argument(arguments);
  MIREL_TRY(path_text);
  auto patterns = read_string_list_argument(arguments, "patterns");
  MIREL_TRY(patterns);
  auto pattern = optional_string_argument(arguments, "pattern");
  MIREL_TRY(pattern);
  auto exclude = read_string_list_argument(arguments, "exclude");
  MIREL_TRY(exclude);
  auto kind_text = optional_string_argument(arguments, "kind");
  MIREL_TRY(kind_text);
  std::string kind = ascii_lowercase(kind_text->value_or("file"));
  if (kind != "file" && kind != "directory" && kind != "any") {
    return fail("find_files kind must be file, directory, or any");
  }
  auto max_results = positive_integer_argument(arguments, "maxResults", kDefaultMaxResults, kMaxResults);
  MIREL_TRY(max_results);

  std::vector<std::string> include = std::move(*patterns);
  if (*pattern) include.push_back(**pattern);
  if (include.empty()) include.push_back("**/*");
  auto include_globs = compile_glob_list("find_files patterns", include);
  MIREL_TRY(include_globs);
  auto exclude_globs = compile_glob_list("find_files exclude", *exclude);
  MIREL_TRY(exclude_globs);

  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));

  json::Value results = json::Value::array();
  bool truncated = false;
  struct stat info {};
  if (::stat(target->path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    truncated = visit_find_files_entry(context, target->path, target->external, false, kind, *include_globs,
                                       *exclude_globs, *max_results, results);
  } else if (::stat(target->path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("find_files target is not a file or directory");
  } else {
    IgnoreWalk walk(
        target->path, [](const fs::path& path, bool) { return is_ignored_walk_name(path); }, false);
    while (auto entry = walk.next()) {
      if (entry->type == WalkEntryType::error) continue;
      bool is_directory = entry->type == WalkEntryType::directory;
      if (visit_find_files_entry(context, entry->path, target->external, is_directory, kind, *include_globs,
                                 *exclude_globs, *max_results, results)) {
        truncated = true;
        break;
      }
    }
  }
  sort_entries_by_path(results);

  std::string display = resolve_tool_path(context, target->path, target->external);
  std::size_t count = results.size();
  json::Value result{{"path", display},
                     {"external", target->external},
                     {"patterns", string_list_json(include)},
                     {"exclude", string_list_json(*exclude)},
                     {"kind", kind},
                     {"results", std::move(results)},
                     {"truncated", truncated}};
  return WorkspaceToolOutput{std::move(result), std::string(kToolResultPrefix) + "found " + std::to_string(count) +
                                                    " file entries under " + display + (truncated ? " (truncated)" : "")};
}

}  // namespace mirel::agent::tools
