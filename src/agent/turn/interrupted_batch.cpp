#include "agent/turn/interrupted_batch.h"

#include <algorithm>
#include <array>

#include "core/json/value_equality.h"

namespace mirel::agent {
namespace {

using namespace std::string_view_literals;

constexpr std::array kReadOnlyTools = {
    "list_workspace"sv, "list_plugins"sv,    "list_mcp_servers"sv, "read_file"sv,        "read_pdf"sv,
    "read_xlsx"sv,      "read_line"sv,       "read_many"sv,        "find_files"sv,       "search_text"sv,
    "list_symbols"sv,   "go_to_definition"sv, "find_references"sv, "get_diagnostics"sv,  "git_status"sv,
    "git_diff"sv,       "git_log"sv,         "update_plan"sv,      "ui_snapshot"sv,      "get_workbench_state"sv};

json::Value optional_value(const auto& value) { return value ? json::Value(*value) : json::Value(nullptr); }

tools::WorkspaceToolOutcome unknown_outcome(const WorkspaceToolCall& call) {
  tools::WorkspaceToolOutcome outcome;
  outcome.tool_call_id = call.id.value_or("");
  outcome.name = call.name;
  outcome.content = "Previous execution outcome unknown; automatic replay blocked";
  outcome.result = json::Value::object();
  outcome.result["errorCode"] = "TOOL_OUTCOME_UNKNOWN";
  outcome.result["recovered"] = true;
  outcome.result["summary"] =
      "The previous execution outcome is unknown. Verify its effects before requesting a different action; "
      "automatic replay is blocked.";
  outcome.ok = false;
  return outcome;
}

}  // namespace

bool is_read_only_tool(std::string_view name) {
  return std::find(kReadOnlyTools.begin(), kReadOnlyTools.end(), name) != kReadOnlyTools.end();
}

bool was_call_recorded(const WorkspaceToolCall& call, const std::vector<std::vector<WorkspaceToolCall>>& recorded) {
  bool mutating = !is_read_only_tool(call.name);
  for (const auto& request : recorded) {
    for (const WorkspaceToolCall& earlier : request) {
      if (call.id && earlier.id && *call.id == *earlier.id) return true;
      if (mutating && earlier.name == call.name && json::json_values_equal(earlier.arguments, call.arguments)) {
        return true;
      }
    }
  }
  return false;
}

InterruptedBatchSplit split_interrupted_batch(const std::vector<WorkspaceToolCall>& calls,
                                              const std::optional<std::vector<std::vector<WorkspaceToolCall>>>& recorded) {
  InterruptedBatchSplit split;
  for (const WorkspaceToolCall& call : calls) {
    if (recorded && was_call_recorded(call, *recorded)) split.unknown_outcomes.push_back(unknown_outcome(call));
    else split.continue_calls.push_back(call);
  }
  return split;
}

json::Value recovery_event_record(const AiRuntimeRecoveryEvent& event) {
  json::Value record = json::Value::object();
  record["id"] = event.id;
  record["type"] = event.type;
  record["createdAt"] = event.created_at;
  record["toolName"] = optional_value(event.tool_name);
  record["toolCallId"] = optional_value(event.tool_call_id);
  record["actionKey"] = optional_value(event.action_key);
  record["ok"] = optional_value(event.ok);
  record["summary"] = optional_value(event.text);
  return record;
}

}  // namespace mirel::agent
