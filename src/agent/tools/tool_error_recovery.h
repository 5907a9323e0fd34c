#pragma once
// Recovery guidance for a failed tool call: when the failure belongs to a known class, a
// machine-readable object that tells the model how to retry (which tool instead, which argument to
// add, which call shape to copy, or to stop guessing paths). It runs nothing and changes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/tool_outcome.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// The recovery object (its `kind` names the class) of a failed call, or none: a successful call,
// one that waits for an approval, and an error of no known class get none.
std::optional<json::Value> tool_error_with_recovery(const WorkspaceToolOutcome& outcome);

// The guidance for a plugin's business failure report: its `recovery` as the instruction, its
// `code` and `targetId` (null where the report lacks one), marked retryable.
json::Value plugin_business_failure_recovery(const json::Value& failure);
json::Value workspace_tool_schema_recovery();
json::Value path_resolution_recovery();
bool is_path_resolution_error(std::string_view error_text);
json::Value missing_path_recovery(std::string_view attempted_path);
json::Value parent_directory_missing_recovery(std::string_view tool_name, std::string_view attempted_path);

// The path of the call's `attemptedArguments` in its result, when there is one.
std::optional<std::string> attempted_argument_path(const WorkspaceToolOutcome& outcome);

// The object the model receives for the call, with the recovery guidance of a failed call under
// `correction`.
json::Value model_tool_call_result(const WorkspaceToolOutcome& outcome);

}  // namespace mirel::agent::tools
