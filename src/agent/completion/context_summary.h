#pragma once
// The summary call of a compaction: the model writes a structured checkpoint of the planned older
// range, either by re-sending the exact prefix the provider already saw followed by one
// instruction (`original_prefix`, served from the provider's prompt cache) or by rendering the
// range as text and summarising it chunk by chunk (`legacy_chunks`). The compacted history is
// the checkpoint message, the kept anchor and the kept tail; a checkpoint that does not make the
// request smaller is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completion/compaction_plan.h"
#include "agent/completion/request_identity.h"

namespace mirel::agent {

inline constexpr std::string_view kSummarySystemPrompt =
    "You are a context summarization assistant. Read the supplied conversation excerpt and produce only a "
    "structured checkpoint summary for another model to continue the work. Do not continue the conversation, answer "
    "its questions, or emit tool calls. Preserve exact file paths, function names, commands, decisions, errors, "
    "unfinished work, and runtime-result facts.";
inline constexpr std::string_view kCheckpointInstruction =
    "Create a concise context checkpoint using exactly these sections:\n\n## Goal\n## Constraints & Preferences\n"
    "## Progress\n### Done\n### In Progress\n### Blocked\n## Key Decisions\n## Next Steps\n## Critical Context\n\n"
    "Preserve concrete identifiers and distinguish completed runtime actions from proposed actions.";
inline constexpr std::string_view kUpdateInstruction =
    "Update the previous checkpoint with the new conversation excerpt. Preserve still-relevant facts, move completed "
    "work to Done, keep current blockers and next steps accurate, and use exactly the same structured sections.";

struct ContextCompactionResult {
  std::vector<AiConversationHistoryMessage> compacted_history;
  AiConversationHistoryMessage checkpoint_message;
  std::string summary;
  std::optional<std::string> first_kept_entry_id;
  ContextCompactionPlan plan;
  std::uint64_t tokens_before = 0;
  std::uint64_t estimated_tokens_after = 0;
  std::uint64_t summarized_entries = 0;
  std::uint64_t summarized_bytes = 0;
};

Result<ContextCompactionResult> run_summary_compaction(const ContextBudgetRequest& request,
                                                       const std::vector<AiConversationHistoryMessage>& history,
                                                       const ContextCompactionPlan& plan, CompletionState& state);

// The checkpoint text of the first `count` entries.
Result<std::string> summarize_context_prefix(const ContextBudgetRequest& request,
                                             const std::vector<AiConversationHistoryMessage>& history,
                                             std::size_t count, CompletionState& state);

// True when the anchor cannot stand for the first `count` model input items of `body`.
bool usage_anchor_misses_prefix(const ProviderUsageAnchor& anchor, const provider::ResolvedProviderConfig& provider,
                                std::string_view session_id, const ::mirel::json::Value& body,
                                const std::vector<const ::mirel::json::Value*>& items, std::size_t count);

// The provider tokens recorded with the sent prefix plus the estimates of the items from `start`
// on (saturating); the fallback without a record.
std::uint64_t estimate_anchor_input_tokens(const std::optional<ProviderUsageAnchor>& anchor, std::uint64_t fallback,
                                           const std::vector<const ::mirel::json::Value*>& items, std::size_t start);

}  // namespace mirel::agent
