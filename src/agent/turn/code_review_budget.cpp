#include "agent/turn/code_review_budget.h"

#include <algorithm>
#include <string>

namespace mirel::agent {
namespace {

constexpr char kBudgetExhaustedInstruction[] =
    "The code review evidence budget is exhausted. Do not request more workspace tools or subagents. Return the "
    "final review now using only the supplied context and completed runtime tool results. Mark unresolved "
    "static-analysis items as `Needs confirmation` instead of investigating further. Lead with the result, list "
    "supported findings by severity with file/line evidence, and clearly distinguish confirmed, inferred, and "
    "undecidable items.";

}  // namespace

std::vector<tools::WorkspaceToolOutcome> code_review_budget_denials(const std::vector<WorkspaceToolCall>& refused,
                                                                    std::size_t counted, const Clock& clock) {
  counted = std::min(counted, kCodeReviewToolLimit);
  std::size_t remaining = kCodeReviewToolLimit - counted;
  std::vector<tools::WorkspaceToolOutcome> outcomes;
  outcomes.reserve(refused.size());
  for (std::size_t index = 0; index < refused.size(); ++index) {
    const WorkspaceToolCall& call = refused[index];
    tools::WorkspaceToolOutcome outcome;
    outcome.tool_call_id = call.id ? *call.id
                                   : "code-review-budget-denied-" + std::to_string(clock.wall_ms()) + "-" +
                                         std::to_string(index);
    outcome.name = call.name;
    outcome.content = "Code review tool budget rejected " + call.name + " before execution; remaining budget was " +
                      std::to_string(remaining) + ".";
    json::Value result = json::Value::object();
    result["error"] = "Code review tool budget rejected this call before execution";
    result["code"] = "CODE_REVIEW_TOOL_BUDGET_EXCEEDED";
    result["limit"] = kCodeReviewToolLimit;
    result["countedCalls"] = counted;
    result["remainingCalls"] = remaining;
    result["callIndex"] = index;
    if (index == 0) result["instruction"] = kBudgetExhaustedInstruction;
    outcome.result = std::move(result);
    outcome.ok = false;
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace mirel::agent
