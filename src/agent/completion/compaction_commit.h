#pragma once
// A summary compaction becomes effective: it is validated against the budget, its sources are
// checked against what the session's committed history view still shows, and it is recorded as a
// `compact` decision of that view, so the session keeps the whole conversation while the provider
// sees the checkpoint. Also the reporting of every compaction step: the completed and failed
// events and their log lines.

#include <cstdint>
#include <string_view>
#include <vector>

#include "agent/completion/context_summary.h"

namespace mirel::agent {

// On success the result's estimated tokens after may have been replaced, and the state's view
// and automatic context updated; a failure leaves the state as it was.
Status commit_context_compaction(const ContextBudgetRequest& request, ContextCompactionResult& result,
                                 CompletionState& state);

// A compaction event of the request ("context_compaction_started", "..._completed", "..._failed").
AiAgentStreamEvent compaction_event(std::string_view type, const ContextBudgetRequest& request, CompactionReason reason,
                                    std::string_view tool_phase, std::optional<bool> tool_ok,
                                    std::optional<std::string> text, std::optional<::mirel::json::Value> tool_result);

void report_compaction_started(CompletionState& state, const ContextBudgetRequest& request, CompactionReason reason);
void report_compaction_completed(CompletionState& state, const ContextBudgetRequest& request, CompactionReason reason,
                                 const ContextCompactionResult& result);
void log_compaction_completed(const ContextBudgetRequest& request, CompactionReason reason,
                              const ContextCompactionResult& result);
// The failed event (the caller pushes it); WARN at occurrences that are powers of two.
AiAgentStreamEvent report_compaction_stage_failure(const ContextBudgetRequest& request, CompactionReason reason,
                                                   std::string_view error,
                                                   const std::vector<AiAgentStreamEvent>& events);
std::uint64_t count_compaction_failure_events(const std::vector<AiAgentStreamEvent>& events, std::string_view error);

bool is_power_of_two(std::uint64_t value);

}  // namespace mirel::agent
