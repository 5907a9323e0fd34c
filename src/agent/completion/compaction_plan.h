#pragma once
// Which older part of a request's history a compaction summarises and which recent part it keeps
// so the request fits its target input. The summarised range never cuts a tool, subagent or
// user-choice exchange; the latest real user message inside it is kept after the checkpoint.
// Candidates are tried from a split near the right one, so few estimates are made.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completion/compaction_records.h"
#include "agent/history/history_view.h"

namespace mirel::agent {

struct ContextCompactionPlan {
  std::size_t split_index = 0;
  std::vector<AiConversationHistoryMessage> sources;  // the summarised entries as the committed view shows them
  std::size_t source_boundary = 0;
  std::string selection_identity;
  std::optional<AiConversationHistoryMessage> anchor_message;
  std::optional<std::string> first_kept_entry_id;
  std::uint64_t summary_allowance = 0;
  std::uint64_t tokens_before = 0;
  std::uint64_t fixed_floor = 0;
};

Result<ContextCompactionPlan> plan_context_compaction(const ContextBudgetRequest& request,
                                                      const std::vector<AiConversationHistoryMessage>& history,
                                                      CompactionReason reason, bool retry,
                                                      const CompletionState& state);

// A candidate history with the request's automatic context injected, in a scratch state.
struct PreparedCandidate {
  std::vector<AiConversationHistoryMessage> messages;
  CompletionState state;
};
Result<PreparedCandidate> apply_automatic_context_to_candidate(const ContextBudgetRequest& request,
                                                               std::vector<AiConversationHistoryMessage> candidate,
                                                               const CompletionState& state);

// The reporting and log hooks of a completion state used by injection.
ContextInjectionTurn context_injection_turn(CompletionState& state, const ContextBudgetRequest& request);

}  // namespace mirel::agent
