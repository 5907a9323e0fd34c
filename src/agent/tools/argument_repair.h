#pragma once
// Deterministic repairs of tool arguments that have exactly one sensible reading: an empty
// `list_workspace` path, single-sheet `edit_xlsx` operations at the top level, a `read_file`
// without a path when the user's request named exactly one external .iss file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace mirel::agent::tools {

struct ArgumentRepair {
  json::Value arguments;  // the whole repaired argument object
  std::string kind;
  std::string reason;
};

// `reference_paths`: absolute paths outside the workspace that the user's current request named.
std::optional<ArgumentRepair> repair_tool_arguments(std::string_view tool_name, const json::Value& arguments,
                                                    const std::vector<std::filesystem::path>& reference_paths);

// Adds `runtimeArgumentRepair` {kind, reason, attemptedArguments, repairedArguments} to an object
// result of a repaired call.
void record_argument_repair(json::Value& result, const ArgumentRepair& repair, const json::Value& attempted);

}  // namespace mirel::agent::tools
