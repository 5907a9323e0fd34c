#pragma once
// The arguments of the two provider-native agent actions, `request_user_choice`
// and `delegate_subagents`, and the checks that turn them into the options
// and tasks the turn runs.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/records/runtime_history.h"
#include "agent/records/user_choice.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::provider {

struct NativeUserChoiceOption {
  std::string id;
  std::string label;
  std::optional<std::string> description;
};

struct NativeUserChoiceEnvelope {
  std::string question;
  std::vector<NativeUserChoiceOption> options;
  std::string recommended_option_id;
};

struct NativeSubagentTaskRequest {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::string prompt;
};

struct NativeSubagentTaskEnvelope {
  std::vector<NativeSubagentTaskRequest> tasks;
};

// One delegated task after normalization.
struct SubagentTask {
  std::string id;
  std::string name;
  std::optional<std::string> role;
  std::string prompt;

  friend bool operator==(const SubagentTask&, const SubagentTask&) = default;
};

// The user-choice records refuse unknown keys; the subagent records skip them.
MIREL_RECORD(NativeUserChoiceOption, "NativeUserChoiceOption", deny_unknown_fields,
             field(&NativeUserChoiceOption::id, "id", required),
             field(&NativeUserChoiceOption::label, "label", required),
             field(&NativeUserChoiceOption::description, "description", optional));
MIREL_RECORD(NativeUserChoiceEnvelope, "NativeUserChoiceEnvelope", deny_unknown_fields,
             field(&NativeUserChoiceEnvelope::question, "question", required),
             field(&NativeUserChoiceEnvelope::options, "options", required),
             field(&NativeUserChoiceEnvelope::recommended_option_id, "recommendedOptionId", required));
MIREL_RECORD(NativeSubagentTaskRequest, "NativeSubagentTaskRequest",
             field(&NativeSubagentTaskRequest::id, "id", optional),
             field(&NativeSubagentTaskRequest::name, "name", optional),
             field(&NativeSubagentTaskRequest::role, "role", optional),
             field(&NativeSubagentTaskRequest::prompt, "prompt", required));
MIREL_RECORD(NativeSubagentTaskEnvelope, "NativeSubagentTaskEnvelope",
             field(&NativeSubagentTaskEnvelope::tasks, "tasks", required));

// Readers of a call's arguments (an object, or an array in field order).
Result<NativeUserChoiceEnvelope> read_native_user_choice_envelope(const mirel::json::Value& arguments);
Result<NativeSubagentTaskEnvelope> read_native_subagent_task_envelope(const mirel::json::Value& arguments);

// Checks options in order (ids trimmed, cut to 64 ASCII id characters and
// unique; labels trimmed, cut to 200 and not blank; descriptions trimmed and
// cut to 1000, absent when blank); fills `ids` with the accepted ids.
Result<std::vector<agent::UserChoiceOption>> validate_user_choice_options(std::vector<NativeUserChoiceOption> options,
                                                                          std::set<std::string>& ids);

// Trims and bounds one task (position `n` from 1): prompt up to 8000
// characters and not blank, name up to 80 ("Subagent {n}" by default), role
// up to 120 (absent when blank), id of ASCII letters, digits, "-" and "_" up
// to 64 ("subagent-{n}" by default).
Result<SubagentTask> normalize_subagent_task(const NativeSubagentTaskRequest& task, std::size_t n);

// Normalizes every task in order; the first failure is returned unchanged.
Result<std::vector<SubagentTask>> validate_subagent_task_requests(std::vector<NativeSubagentTaskRequest> tasks);

// The actions of one model response: workspace tool calls, delegated tasks
// or one user choice (the caller refuses a mix).
struct NativeActions {
  std::vector<agent::WorkspaceToolCall> workspace_calls;
  std::vector<SubagentTask> subagent_tasks;
  std::vector<agent::UserChoiceRequest> user_choices;
};

// Validates one provider-native call and appends it to `actions`.
Status validate_native_action_envelope(const std::optional<std::string>& call_id, std::string_view name,
                                       const mirel::json::Value& arguments, NativeActions& actions);

// Parses the call's argument text (a repeated key keeps its last value) and
// validates it as above.
Status record_native_tool_call(const std::optional<std::string>& call_id, std::string_view name,
                               std::string_view arguments_text, NativeActions& actions);

}  // namespace mirel::provider
