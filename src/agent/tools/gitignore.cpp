#include "agent/tools/gitignore.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace mirel::agent::tools {

namespace fs = std::filesystem;

struct IgnoreRules::Rule {
  std::string base;  // absolute, no trailing "/" (empty for the file system root)
  bool negate = false;
  bool directory_only = false;
  bool anchored = false;  // against the path below `base`, else against the last name
  std::unique_ptr<RE2> expression;
};

namespace {

// A bracket expression from `pattern[i]` ("[" included) to its "]"; none when it does not close.
std::optional<std::string> translate_bracket(std::string_view pattern, std::size_t& i) {
  std::size_t j = i + 1;
  std::string out = "[";
  bool negated = false;
  if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
    negated = true;
    ++j;
  }
  // Never across a "/": a negated set must not admit it.
  out += negated ? "^/" : "";
  bool first = true;
  while (j < pattern.size()) {
    char c = pattern[j];
    if (c == ']' && !first) {
      out += ']';
      i = j + 1;
      if (out == "[]") return std::nullopt;
      return out;
    }
    first = false;
    if (c == '[' && pattern.compare(j, 2, "[:") == 0) {
      std::size_t close = pattern.find(":]", j + 2);
      if (close == std::string_view::npos) return std::nullopt;
      out += pattern.substr(j, close + 2 - j);
      j = close + 2;
      continue;
    }
    if (c == '\\' && j + 1 < pattern.size()) {
      c = pattern[++j];
    }
    if (c == '-' && out.size() > (negated ? 3u : 1u) && j + 1 < pattern.size() && pattern[j + 1] != ']') {
      out += '-';
    } else if (c == '\\' || c == ']' || c == '[' || c == '^' || c == '-') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
    ++j;
  }
  return std::nullopt;
}

std::string translate_pattern(std::string_view pattern) {
  std::string out = "^";
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    bool segment_start = i == 0 || pattern[i - 1] == '/';
    if (c == '*' && pattern.compare(i, 2, "**") == 0 && segment_start &&
        (i + 2 == pattern.size() || pattern[i + 2] == '/')) {
      if (i + 2 == pattern.size()) {
        out += ".*";
        i += 2;
      } else {
        out += "(?:.*/)?";
        i += 3;
      }
      continue;
    }
    if (c == '*') {
      while (i < pattern.size() && pattern[i] == '*') ++i;
      out += "[^/]*";
      continue;
    }
    if (c == '?') {
      out += "[^/]";
      ++i;
      continue;
    }
    if (c == '[') {
      std::size_t next = i;
      if (auto bracket = translate_bracket(pattern, next)) {
        out += *bracket;
        i = next;
        continue;
      }
    }
    if (c == '\\' && i + 1 < pattern.size()) c = pattern[++i];
    out += RE2::QuoteMeta(std::string_view(&c, 1));
    ++i;
  }
  out += '$';
  return out;
}

// Trailing blanks go unless escaped with "\".
std::string_view trim_trailing_blanks(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    if (end >= 2 && line[end - 2] == '\\') break;
    --end;
  }
  return line.substr(0, end);
}

std::unique_ptr<IgnoreRules::Rule> parse_rule(std::string base, std::string_view line) {
  line = trim_trailing_blanks(line);
  if (line.empty() || line.front() == '#') return nullptr;
  auto rule = std::make_unique<IgnoreRules::Rule>();
  rule->base = std::move(base);
  if (line.front() == '!') {
    rule->negate = true;
    line.remove_prefix(1);
  } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.remove_prefix(1);
  }
  if (line.ends_with('/') && !line.ends_with("\\/")) {
    rule->directory_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return nullptr;
  rule->anchored = line.find('/') != std::string_view::npos;
  if (line.front() == '/') line.remove_prefix(1);
  if (line.empty()) return nullptr;
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);  // names are bytes, as Git matches them
  options.set_dot_nl(true);
  options.set_log_errors(false);
  rule->expression = std::make_unique<RE2>(translate_pattern(line), options);
  if (!rule->expression->ok()) return nullptr;
  return rule;
}

bool is_directory_path(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> read_small_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

void IgnoreRules::add_file(const fs::path& base, std::string_view content) {
  std::string base_text = base.native();
  while (!base_text.empty() && base_text.back() == '/') base_text.pop_back();
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto rule = parse_rule(base_text, line)) rules_.push_back(std::move(rule));
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
}

bool IgnoreRules::is_ignored(std::string_view absolute_path, bool is_directory) const {
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    const Rule& rule = **it;
    if (rule.directory_only && !is_directory) continue;
    if (absolute_path.size() <= rule.base.size() + 1 || !absolute_path.starts_with(rule.base) ||
        absolute_path[rule.base.size()] != '/') {
      continue;
    }
    std::string_view relative = absolute_path.substr(rule.base.size() + 1);
    std::string_view subject = relative;
    if (!rule.anchored) {
      std::size_t slash = relative.rfind('/');
      if (slash != std::string_view::npos) subject = relative.substr(slash + 1);
    }
    if (RE2::FullMatch(subject, *rule.expression)) return !rule.negate;
  }
  return false;
}

std::optional<fs::path> find_repository_top(const fs::path& start) {
  for (fs::path dir = start;; dir = dir.parent_path()) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(dir / ".git", error))) return dir;
    if (dir == dir.parent_path() || dir.empty()) return std::nullopt;
  }
}

std::optional<fs::path> repository_exclude_file(const fs::path& top) {
  fs::path git = top / ".git";
  fs::path git_dir = git;
  if (!is_directory_path(git)) {
    auto text = read_small_text(git);
    if (!text || !text->starts_with("gitdir:")) return std::nullopt;
    std::string target(text->substr(7));
    while (!target.empty() && (target.back() == '\n' || target.back() == '\r' || target.back() == ' ')) target.pop_back();
    std::size_t first = target.find_first_not_of(' ');
    target = first == std::string::npos ? std::string() : target.substr(first);
    if (target.empty()) return std::nullopt;
    git_dir = fs::path(target).is_absolute() ? fs::path(target) : top / target;
    if (auto common = read_small_text(git_dir / "commondir")) {
      while (!common->empty() && (common->back() == '\n' || common->back() == '\r')) common->pop_back();
      if (!common->empty()) git_dir = fs::path(*common).is_absolute() ? fs::path(*common) : git_dir / *common;
    }
  }
  return git_dir / "info" / "exclude";
}

}  // namespace mirel::agent::tools
