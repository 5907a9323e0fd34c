#include "agent/tools/glob_patterns.h"

#include <re2/re2.h>

#include "base/utf.h"

namespace mirel::agent::tools {
namespace {

std::string normalised_pattern(std::string_view pattern) {
  std::string text(trim_unicode_whitespace(pattern));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string translate(std::string_view pattern) {
  std::string expression = "^";
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern.compare(i, 3, "**/") == 0) {
      expression += "(?:.*/)?";
      i += 3;
    } else if (pattern.compare(i, 2, "**") == 0) {
      expression += ".*";
      i += 2;
    } else if (pattern[i] == '*') {
      expression += "[^/]*";
      ++i;
    } else if (pattern[i] == '?') {
      expression += "[^/]";
      ++i;
    } else if (pattern[i] == '/') {
      expression += '/';
      ++i;
    } else {
      // One whole character, so a multi-byte character stays one literal.
      std::size_t end = ceil_char_boundary(pattern, i + 1);
      expression += RE2::QuoteMeta(pattern.substr(i, end - i));
      i = end;
    }
  }
  expression += '$';
  return expression;
}

}  // namespace

bool CompiledGlob::matches(std::string_view path) const {
  return expression && RE2::FullMatch(path, *expression);
}

std::string glob_expression_source(std::string_view pattern) { return translate(normalised_pattern(pattern)); }

Result<CompiledGlob> compile_glob_pattern(std::string_view pattern) {
  std::string normalised = normalised_pattern(pattern);
  if (normalised.empty()) return fail("glob pattern cannot be empty");
  RE2::Options options;
  options.set_log_errors(false);
  auto expression = std::make_shared<const RE2>(translate(normalised), options);
  if (!expression->ok()) return fail("invalid glob `" + normalised + "`: " + expression->error());
  return CompiledGlob{std::move(expression)};
}

Result<CompiledGlobList> compile_glob_list(std::string_view label, const std::vector<std::string>& patterns) {
  CompiledGlobList globs;
  globs.reserve(patterns.size());
  for (const auto& pattern : patterns) {
    auto glob = compile_glob_pattern(pattern);
    if (!glob.ok()) return fail(std::string(label) + ": " + glob.error().message);
    globs.push_back(std::move(*glob));
  }
  return globs;
}

bool path_matches_any_glob(std::string_view path, const CompiledGlobList& globs) {
  if (globs.empty()) return true;
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& glob : globs) {
    if (glob.matches(path) || glob.matches(last)) return true;
  }
  return false;
}

}  // namespace mirel::agent::tools
