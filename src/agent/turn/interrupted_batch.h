#pragma once
// Resuming a turn that stopped inside a tool batch: calls that never started run
// now; calls already recorded as started are not replayed (a second write or
// command could do harm) but answered "outcome unknown", so the model checks
// their effects first.

#include <optional>
#include <string_view>
#include <vector>

#include "agent/records/runtime_history.h"
#include "agent/records/runtime_recovery.h"
#include "agent/tools/tool_outcome.h"
#include "core/json/value.h"

namespace mirel::agent {

// Tools that only read or search; every other name may change something.
bool is_read_only_tool(std::string_view name);

// The same call: equal ids, or, for a tool that may change something, the same
// name and equal arguments.
bool was_call_recorded(const WorkspaceToolCall& call, const std::vector<std::vector<WorkspaceToolCall>>& recorded);

struct InterruptedBatchSplit {
  std::vector<WorkspaceToolCall> continue_calls;
  std::vector<tools::WorkspaceToolOutcome> unknown_outcomes;
};

// Without recorded requests (the turn is not resuming) every call continues.
InterruptedBatchSplit split_interrupted_batch(const std::vector<WorkspaceToolCall>& calls,
                                              const std::optional<std::vector<std::vector<WorkspaceToolCall>>>& recorded);

// {actionKey, createdAt, id, ok, summary, toolCallId, toolName, type}, absent values null.
json::Value recovery_event_record(const AiRuntimeRecoveryEvent& event);

}  // namespace mirel::agent
