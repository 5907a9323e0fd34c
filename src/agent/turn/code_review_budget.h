#pragma once
// A code review turn may run eight counted tool calls; the calls past that are
// not run and each gets a failed result saying so, the first one also telling
// the model to stop investigating and write the review.

#include <cstddef>
#include <vector>

#include "agent/records/runtime_history.h"
#include "agent/tools/tool_outcome.h"
#include "base/clock.h"

namespace mirel::agent {

inline constexpr std::size_t kCodeReviewToolLimit = 8;

// One failed outcome per refused call, in order; `counted` calls already ran
// (at most the limit).
std::vector<tools::WorkspaceToolOutcome> code_review_budget_denials(const std::vector<WorkspaceToolCall>& refused,
                                                                    std::size_t counted,
                                                                    const Clock& clock = system_clock());

}  // namespace mirel::agent
