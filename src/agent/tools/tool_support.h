#pragma once
// Small routines the tools and the tool executors share: call ids, the `git add` rule, program
// lookup on PATH, the recovery record of a directory read and the created file of a result.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// The id of a call: its own when not blank (returned untrimmed), else "tool-" + the wall clock in
// milliseconds.
std::string tool_call_id_or_generated(const std::optional<std::string>& id, const Clock& clock = system_clock());

// Ids of one batch: a generated id that the batch already used gets "-2", "-3", … appended, so two
// calls generated in the same millisecond stay apart.
class BatchToolCallIds {
 public:
  explicit BatchToolCallIds(const Clock& clock = system_clock()) : clock_(clock) {}
  std::string next(const std::optional<std::string>& id);

 private:
  const Clock& clock_;
  std::set<std::string> used_;
};

// `git add` may only stage everything: exactly -A, --all, -A ., or --all .
Status check_git_add_staging_all(const std::vector<std::string>& arguments);

// A bare program name found on PATH (split at ":"; the first executable regular file); a name
// with a "/" or one not found comes back unchanged.
std::string resolve_program_on_path(std::string_view name);
inline std::string resolve_command_path(std::string_view name) { return resolve_program_on_path(name); }

// The recovery record for a `read_file` call whose target is a directory.
json::Value read_file_directory_recovery(std::string_view attempted_path);
// {"calls":[{"id":"read-main","name":"read_file","arguments":{"path":"src/main.ts"}}]}
json::Value example_tool_call_json();
// {"name":"read_file","arguments":{"path":"src/main.ts"}}
json::Value provider_native_example_tool_call();

// The created file (path, name) of a successful write_file, create_xlsx or edit_xlsx result.
std::optional<std::pair<std::string, std::string>> edit_xlsx_result_artifact(std::string_view tool_name,
                                                                             const json::Value& result);

// The eight read tools a batch may run at the same time.
bool is_parallel_read_tool(std::string_view tool_name);

}  // namespace mirel::agent::tools
