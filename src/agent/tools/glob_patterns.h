#pragma once
// Glob patterns of the workspace tools (`include`/`exclude` of search_text, the patterns of
// find_files). One pattern becomes one anchored, case-sensitive regular expression: "*" and "?"
// stay within one path segment, "**/" spans whole directories, "**" elsewhere spans anything,
// every other character is literal. A "\" typed by the model is read as "/".

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace re2 {
class RE2;
}

namespace mirel::agent::tools {

struct CompiledGlob {
  std::shared_ptr<const re2::RE2> expression;
  bool matches(std::string_view path) const;
};
using CompiledGlobList = std::vector<CompiledGlob>;

// "glob pattern cannot be empty", "invalid glob `<pattern>`: <engine error>".
Result<CompiledGlob> compile_glob_pattern(std::string_view pattern);
// The first failure as "<label>: <error>"; nothing of the list survives it.
Result<CompiledGlobList> compile_glob_list(std::string_view label, const std::vector<std::string>& patterns);

// True for an empty list; otherwise when a glob matches the whole "/"-separated path or its last
// segment.
bool path_matches_any_glob(std::string_view path, const CompiledGlobList& globs);

// The regular-expression source of a glob (after trimming and "\" to "/"), for tests and errors.
std::string glob_expression_source(std::string_view pattern);

}  // namespace mirel::agent::tools
