#include "agent/tools/bounded_workspace_search.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "agent/tools/glob_patterns.h"
#include "agent/tools/ignore_walk.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "agent/tools/tool_text.h"
#include "base/utf.h"
#include "core/text_encoding/text_decoding.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultMaxResults = 50;
constexpr std::uint64_t kMaxResults = 200;
constexpr std::uint64_t kMaxContextLines = 10;
constexpr std::size_t kPreviewChars = 240;
constexpr std::size_t kLinesPerBudgetCheck = 32;
constexpr char kIncompleteSuffix[] = " (scan incomplete; no-match is not absence)";
constexpr char kScopeConflict[] =
    "search_text scope conflict: select the archive with an explicit path or an include starting with .ai/docs/ or "
    ".ai/plans/";
constexpr const char* kArchives[] = {".ai/docs", ".ai/plans"};
constexpr const char* kConventionRoots[] = {"AGENTS.md", ".ai/skills"};

std::string preview_of(std::string_view line) {
  return std::string(take_scalars(trim_unicode_whitespace(line), kPreviewChars));
}

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// How one line is matched; the column is 1-based.
class LineMatcher {
 public:
  enum class Kind { literal, folded_literal, regex };

  static Result<LineMatcher> create(const std::string& query, bool regex, bool case_sensitive) {
    LineMatcher matcher;
    if (regex) {
      RE2::Options options;
      options.set_case_sensitive(case_sensitive);
      options.set_log_errors(false);
      matcher.kind_ = Kind::regex;
      matcher.line_regex_ = std::make_shared<RE2>(query, options);
      if (!matcher.line_regex_->ok()) return fail("search_text regex is invalid: " + matcher.line_regex_->error());
      // Candidates over a whole file: "^" and "$" at line ends. Patterns whose meaning would change
      // that way are scanned line by line instead.
      bool whole_text_only = query.find("\\A") != std::string::npos || query.find("\\z") != std::string::npos;
      if (!whole_text_only) {
        auto finder = std::make_shared<RE2>("(?m)(?:" + query + ")", options);
        if (finder->ok()) matcher.finder_ = std::move(finder);
      }
    } else if (case_sensitive) {
      matcher.kind_ = Kind::literal;
      matcher.needle_ = query;
    } else {
      matcher.kind_ = Kind::folded_literal;
      matcher.needle_ = unicode_lowercase(query);
    }
    return matcher;
  }

  Kind kind() const { return kind_; }
  // Whether candidates may be looked up over the whole (prepared) text of a file.
  bool finds_in_whole_text(std::string_view text) const {
    if (kind_ != Kind::regex) return true;
    return finder_ && text.find('\r') == std::string_view::npos;
  }

  // The first candidate at or after `from`, npos when none.
  std::size_t find_candidate(std::string_view text, std::size_t from) const {
    if (kind_ != Kind::regex) return text.find(needle_, from);
    re2::StringPiece match;
    if (!finder_->Match(text, from, text.size(), RE2::UNANCHORED, &match, 1)) return std::string_view::npos;
    return static_cast<std::size_t>(match.data() - text.data());
  }

  std::optional<std::size_t> column_in(std::string_view line) const {
    if (kind_ != Kind::regex) {
      std::size_t at = line.find(needle_);
      if (at == std::string_view::npos) return std::nullopt;
      return at + 1;
    }
    re2::StringPiece match;
    if (!line_regex_->Match(line, 0, line.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
    return count_scalars(line.substr(0, static_cast<std::size_t>(match.data() - line.data()))) + 1;
  }

 private:
  Kind kind_ = Kind::literal;
  std::string needle_;
  std::shared_ptr<RE2> line_regex_;
  std::shared_ptr<RE2> finder_;
};

// Lines of one text addressed by byte offsets; a final line break starts no further line.
struct LineCursor {
  std::string_view text;
  std::size_t start = 0;   // of the current line
  std::size_t number = 0;  // 0-based

  std::size_t end() const {
    std::size_t at = text.find('\n', start);
    return at == std::string_view::npos ? text.size() : at;
  }
  std::string_view line() const { return without_cr(text.substr(start, end() - start)); }
  bool at_end() const { return start >= text.size(); }
  void advance() {
    std::size_t at = text.find('\n', start);
    start = at == std::string_view::npos ? text.size() : at + 1;
    ++number;
  }
  void advance_to(std::size_t target) {
    while (number < target && !at_end()) advance();
  }
};

json::Value preceding_previews(std::string_view text, std::size_t line_start, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t end = line_start;  // one past the "\n" that ends the previous line
  while (lines.size() < count && end > 0) {
    std::size_t newline = end - 1;
    std::size_t begin = 0;
    if (newline > 0) {
      std::size_t previous = text.rfind('\n', newline - 1);
      begin = previous == std::string_view::npos ? 0 : previous + 1;
    }
    lines.push_back(preview_of(without_cr(text.substr(begin, newline - begin))));
    end = begin;
  }
  json::Value previews = json::Value::array();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) previews.push_back(*it);
  return previews;
}

json::Value following_previews(LineCursor cursor, std::size_t count) {
  json::Value previews = json::Value::array();
  cursor.advance();
  while (previews.size() < count && !cursor.at_end()) {
    previews.push_back(preview_of(cursor.line()));
    cursor.advance();
  }
  return previews;
}

// Lower-cases line by line so that line numbers of both texts agree.
std::string folded_text(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return unicode_lowercase(text);
  std::string folded;
  folded.reserve(text.size());
  for (LineCursor cursor{text}; !cursor.at_end(); cursor.advance()) {
    std::size_t end = cursor.end();
    folded += unicode_lowercase(text.substr(cursor.start, end - cursor.start));
    if (end < text.size()) folded += '\n';
  }
  return folded;
}

struct SearchRun {
  const WorkspaceToolContext& context;
  SearchBudgetState& state;
  const LineMatcher& matcher;
  std::uint64_t context_lines;
  std::uint64_t max_results;
  json::Value results = json::Value::array();

  void add_record(const std::string& display, LineCursor original, std::size_t column) {
    results.push_back(json::Value{{"path", display},
                                  {"line", original.number + 1},
                                  {"column", column},
                                  {"preview", preview_of(original.line())},
                                  {"before", preceding_previews(original.text, original.start, context_lines)},
                                  {"after", following_previews(original, context_lines)}});
    if (results.size() >= max_results) state.stop("result_limit");
  }

  // Searches the lines of one decoded file; "stop" once a budget or the result cap ends the search.
  Result<SearchStep> search_text(const std::string& display, std::string_view text) {
    std::string folded;
    std::string_view searched = text;
    if (matcher.kind() == LineMatcher::Kind::folded_literal) {
      folded = folded_text(text);
      searched = folded;
    }
    LineCursor original{text};
    if (!matcher.finds_in_whole_text(searched)) {
      for (; !original.at_end(); original.advance()) {
        if (original.number % kLinesPerBudgetCheck == 0) {
          auto step = check_search_budget(state, context);
          MIREL_TRY(step);
          if (*step == SearchStep::stop) return SearchStep::stop;
        }
        if (auto column = matcher.column_in(original.line())) {
          add_record(display, original, *column);
          if (state.stop_reason) return SearchStep::stop;
        }
      }
      return SearchStep::go_on;
    }
    // Whole-text lookup of candidates, each confirmed on its own line.
    LineCursor line{searched};
    while (!line.at_end()) {
      auto step = check_search_budget(state, context);
      MIREL_TRY(step);
      if (*step == SearchStep::stop) return SearchStep::stop;
      std::size_t candidate = matcher.find_candidate(searched, line.start);
      if (candidate == std::string_view::npos || candidate >= searched.size()) break;
      while (line.end() < candidate) line.advance();
      if (auto column = matcher.column_in(line.line())) {
        original.advance_to(line.number);
        add_record(display, original, *column);
        if (state.stop_reason) return SearchStep::stop;
      }
      line.advance();
    }
    return SearchStep::go_on;
  }
};

bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string normalised_include(std::string pattern) {
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  while (pattern.starts_with("./")) pattern.erase(0, 2);
  return pattern;
}

// The archives the include patterns select; fails on a pattern that reaches into one otherwise.
Result<std::vector<std::string>> select_archives(const std::vector<std::string>& includes) {
  std::vector<std::string> selected;
  for (const auto& raw : includes) {
    std::string pattern = normalised_include(raw);
    std::optional<std::string> remainder;
    if (pattern.starts_with(".ai/")) {
      remainder = pattern.substr(4);
    } else if (std::size_t at = pattern.find("/.ai/"); at != std::string::npos) {
      remainder = pattern.substr(at + 5);
    }
    if (remainder) {
      std::string component = remainder->substr(0, remainder->find('/'));
      if (component.find_first_of("*?") != std::string::npos) {
        auto glob = compile_glob_pattern(component);
        MIREL_TRY(glob);
        if (glob->matches("docs") || glob->matches("plans")) return fail(kScopeConflict);
      }
    }
    for (std::string archive : kArchives) {
      if (pattern == archive || pattern.starts_with(archive + "/")) {
        if (std::find(selected.begin(), selected.end(), archive) == selected.end()) selected.push_back(archive);
      } else if (pattern.find(archive) != std::string::npos) {
        return fail(kScopeConflict);
      }
    }
  }
  return selected;
}

bool is_workspace_root_scope(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path == ".";
}

}  // namespace

ToolResult run_search_text_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                const SearchBudgets& budgets, const Clock& clock) {
  MIREL_TRY(require_argument_object(arguments));
  auto query_value = optional_string_argument(arguments, "query");
  MIREL_TRY(query_value);
  std::string query(*query_value ? trim_unicode_whitespace(**query_value) : std::string_view());
  if (query.empty()) return fail("search_text requires a non-empty query");
  auto path_text = optional_path_argument(arguments);
  MIREL_TRY(path_text);
  auto case_sensitive = bool_argument(arguments, "caseSensitive");
  MIREL_TRY(case_sensitive);
  auto regex = bool_argument(arguments, "regex");
  MIREL_TRY(regex);
  auto include = read_string_list_argument(arguments, "include");
  MIREL_TRY(include);
  auto exclude = read_string_list_argument(arguments, "exclude");
  MIREL_TRY(exclude);
  auto include_globs = compile_glob_list("search_text include", *include);
  MIREL_TRY(include_globs);
  auto exclude_globs = compile_glob_list("search_text exclude", *exclude);
  MIREL_TRY(exclude_globs);
  auto context_lines = positive_integer_argument(arguments, "contextLines", 0, kMaxContextLines, 0);
  MIREL_TRY(context_lines);
  auto max_results = positive_integer_argument(arguments, "maxResults", kDefaultMaxResults, kMaxResults);
  MIREL_TRY(max_results);
  auto matcher = LineMatcher::create(query, *regex, *case_sensitive);
  MIREL_TRY(matcher);
  MIREL_TRY(check_generation_cancelled(context));
  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));

  bool root_scope = is_workspace_root_scope(*path_text) && !target->external;
  std::vector<std::string> archives;
  if (root_scope) {
    auto selected = select_archives(*include);
    MIREL_TRY(selected);
    archives = std::move(*selected);
  }
  std::vector<fs::path> roots{target->path};
  if (root_scope) {
    std::vector<std::string> extra(std::begin(kConventionRoots), std::end(kConventionRoots));
    extra.insert(extra.end(), archives.begin(), archives.end());
    for (const auto& name : extra) {
      std::error_code error;
      fs::path root = context.workspace_root / name;
      if (fs::exists(root, error)) roots.push_back(root);
    }
  }

  SearchBudgetState state(budgets, clock);
  SearchRun run{context, state, *matcher, *context_lines, *max_results};
  std::unordered_set<std::string> seen;
  bool external = target->external;
  bool ended = false;
  for (std::size_t index = 0; index < roots.size() && !ended; ++index) {
    auto step = check_search_budget(state, context);
    MIREL_TRY(step);
    if (*step == SearchStep::stop) break;
    const fs::path& root = roots[index];
    if (is_link(root)) continue;
    bool main_root = index == 0;
    IgnoreWalk walk(root, [&](const fs::path& path, bool /*is_directory*/) {
      if (is_ignored_walk_name(path)) return true;
      if (main_root && root_scope && default_excluded_archive(path, context.workspace_root)) return true;
      if (!exclude_globs->empty()) {
        std::string glob_path = glob_match_path(context, path, external);
        if (path_matches_any_glob(glob_path, *exclude_globs) ||
            path_matches_any_glob(glob_path + "/", *exclude_globs)) {
          return true;
        }
      }
      return false;
    });
    while (auto entry = walk.next()) {
      auto walk_step = check_search_budget(state, context);
      MIREL_TRY(walk_step);
      if (*walk_step == SearchStep::stop) {
        ended = true;
        break;
      }
      if (entry->type == WalkEntryType::error) {
        ++state.scan.read_errors;
        continue;
      }
      if (entry->type != WalkEntryType::file || seen.contains(entry->path.native())) continue;
      if (state.scan.files_visited >= budgets.max_files) {
        state.stop("file_limit");
        ended = true;
        break;
      }
      ++state.scan.files_visited;
      seen.insert(entry->path.native());
      if (!exclude_globs->empty() || !include_globs->empty()) {
        std::string glob_path = glob_match_path(context, entry->path, external);
        if ((!exclude_globs->empty() && path_matches_any_glob(glob_path, *exclude_globs)) ||
            !path_matches_any_glob(glob_path, *include_globs)) {
          continue;
        }
      }
      if (!check_tool_path_rules(context, entry->path, external).ok()) continue;

      int fd = ::open(entry->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        ++state.scan.read_errors;
        continue;
      }
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        ++state.scan.read_errors;
        continue;
      }
      if (static_cast<std::uint64_t>(info.st_size) > budgets.max_file_bytes) {
        ::close(fd);
        ++state.scan.skipped_large_files;
        continue;
      }
      auto bytes = read_file_under_search_budget(fd, state, context);
      ::close(fd);
      MIREL_TRY(bytes);
      if (!*bytes) continue;
      auto decoded = decode_text_file(**bytes);
      if (!decoded.ok() || decoded->text.find('\0') != std::string::npos) {
        ++state.scan.read_errors;
        continue;
      }
      ++state.scan.files_read;
      auto searched = run.search_text(resolve_tool_path(context, entry->path, external), decoded->text);
      MIREL_TRY(searched);
    }
  }

  auto elapsed = clock.monotonic_now() - state.start;
  state.scan.elapsed_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  const SearchScanStats& scan = state.scan;
  bool truncated = state.stop_reason.has_value();
  bool complete = !truncated && scan.skipped_large_files == 0 && scan.read_errors == 0;
  std::string display = resolve_tool_path(context, target->path, target->external);
  std::size_t count = run.results.size();
  json::Value scope{{"mode", root_scope ? "workspace_code" : "explicit"},
                    {"respectsGitignore", true},
                    {"securityExclusions", true},
                    {"excludedByDefault", root_scope ? string_list_json({".ai/docs", ".ai/plans", ".ai/tmp"}) : json::Value::array()},
                    {"explicitArchives", string_list_json(archives)},
                    {"conventionRoots", string_list_json({"AGENTS.md", ".ai/skills"})}};
  json::Value scan_json{{"filesVisited", scan.files_visited},   {"filesRead", scan.files_read},
                        {"bytesRead", scan.bytes_read},         {"elapsedMs", scan.elapsed_ms},
                        {"skippedLargeFiles", scan.skipped_large_files}, {"readErrors", scan.read_errors}};
  json::Value result{{"query", query},
                     {"path", display},
                     {"external", target->external},
                     {"caseSensitive", *case_sensitive},
                     {"regex", *regex},
                     {"include", string_list_json(*include)},
                     {"exclude", string_list_json(*exclude)},
                     {"contextLines", *context_lines},
                     {"results", std::move(run.results)},
                     {"truncated", truncated},
                     {"complete", complete},
                     {"stopReason", state.stop_reason.value_or("completed")},
                     {"scope", std::move(scope)},
                     {"scan", std::move(scan_json)}};
  return WorkspaceToolOutput{std::move(result), std::string(kToolResultPrefix) + "found " + std::to_string(count) +
                                                    " matches under " + display + (complete ? "" : kIncompleteSuffix)};
}

}  // namespace mirel::agent::tools
