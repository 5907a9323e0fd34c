#pragma once
// The arguments of the two provider-native agent actions, `request_user_choice`
// and `delegate_subagents`, and the checks that turn them into the options
// and tasks the turn runs.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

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

// Trims and bounds one task (position `n` from 1): prompt up to 8000
// characters and not blank, name up to 80 ("Subagent {n}" by default), role
// up to 120 (absent when blank), id of ASCII letters, digits, "-" and "_" up
// to 64 ("subagent-{n}" by default).
Result<SubagentTask> normalize_subagent_task(const NativeSubagentTaskRequest& task, std::size_t n);

// Normalizes every task in order; the first failure is returned unchanged.
Result<std::vector<SubagentTask>> validate_subagent_task_requests(std::vector<NativeSubagentTaskRequest> tasks);

}  // namespace mirel::provider
