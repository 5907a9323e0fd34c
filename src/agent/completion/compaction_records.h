#pragma once
// What the compaction steps of a completion share: the reasons a compaction runs, the budget
// failures that stop it from being repeated, the per-turn failure memory, the closedness rule
// that keeps tool, subagent and user-choice exchanges whole, and the request and turn state that
// a completion within the context budget works on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/completion/context_documents.h"
#include "agent/completion/provider_call.h"
#include "agent/history/history_recovery_support.h"
#include "agent/history/history_view_commit.h"
#include "agent/records/history_message.h"

namespace mirel::agent {

inline constexpr std::string_view kGenerationCancelledText = "AI generation cancelled";
inline constexpr std::string_view kFixedInputBudgetError =
    "Agent context compaction failed: required input and summary allowance cannot fit before compaction.";
inline constexpr std::string_view kRetainedInputBudgetError =
    "Agent context compaction failed: no closed history selection fits the retained input budget.";
inline constexpr std::string_view kPostSummaryBudgetError =
    "Agent context compaction failed: required automatic context and output cannot fit after compaction.";
inline constexpr std::string_view kRestoredContextNoReductionError =
    "Agent context compaction failed: required automatic context prevents a reduction in request size.";
inline constexpr std::string_view kSummaryNoReductionError =
    "Agent context compaction failed: the generated checkpoint did not reduce the estimated request size.";
inline constexpr std::string_view kNoDistinctPlanError =
    "Agent context compaction failed: no distinct feasible recovery plan remains; original history is preserved.";
inline constexpr std::string_view kOverflowRetryFailedError =
    "Agent context compaction failed: context overflow recovery failed after one compact-and-retry attempt. "
    "Reduce the request or switch to a larger-context model.";
inline constexpr std::uint64_t kRequestBodySoftLimit = 8388608;
inline constexpr std::uint64_t kRequestBodyHardLimit = 12582912;

enum class CompactionReason : std::uint8_t { explicit_request = 0, threshold = 1, provider_context_limit = 2 };
std::string_view compaction_reason_name(CompactionReason reason);
// "the user explicitly requested compaction", ...
std::string_view compaction_reason_text(CompactionReason reason);
// "Agent context compaction failed: {reason text}, but no older complete conversation prefix ..."
std::string no_older_prefix_error(CompactionReason reason);

enum class CompactionBudgetFailure : std::uint8_t {
  fixed_input_budget = 0,
  retained_input_budget = 1,
  post_summary_budget = 2,
  restored_context_no_reduction = 3,
  summary_no_reduction = 4,
};
std::string_view compaction_budget_failure_name(CompactionBudgetFailure failure);
// By exact comparison with the five budget failure texts.
std::optional<CompactionBudgetFailure> classify_compaction_budget_failure(std::string_view error);

// Kept per turn: stops a compaction that cannot succeed from being tried again for the same
// situation (policy key).
struct CompactionFailureMemory {
  std::optional<std::string> policy_key;
  std::optional<std::string> failed_selection;
  std::uint64_t suppressed_count = 0;
  bool attempted = false;
  std::optional<CompactionBudgetFailure> failure_reason;
};
void reset_compaction_failure_memory(CompactionFailureMemory& memory);
// A budget failure stores the key and reason (and forgets the selection of another key); any
// other error leaves the memory alone.
void record_compaction_failure(CompactionFailureMemory& memory, std::string_view policy_key, std::string_view error);

// No request batch is cut: results follow their requests in order and nothing else comes while
// one is open.
bool history_prefix_is_closed(const std::vector<AiConversationHistoryMessage>& slice, std::size_t count);
inline bool history_prefix_is_closed(const std::vector<AiConversationHistoryMessage>& slice) {
  return history_prefix_is_closed(slice, slice.size());
}

// A checkpoint of a committed compaction, re-applied to later requests of sessions without a
// history view.
struct SummaryCheckpoint {
  std::string summary;
  std::string boundary_fingerprint;
  std::optional<std::string> boundary_id;
  friend bool operator==(const SummaryCheckpoint&, const SummaryCheckpoint&) = default;
};
struct ProjectionCheckpoint {
  std::vector<SourceRef> identities;  // of the replaced prefix, in order
  std::vector<AiConversationHistoryMessage> replacement;
  friend bool operator==(const ProjectionCheckpoint&, const ProjectionCheckpoint&) = default;
};
using CompactionCheckpoint = std::variant<SummaryCheckpoint, ProjectionCheckpoint>;

// One completion within the context budget: the provider call's inputs plus the flags that
// decide compaction.
struct ContextBudgetRequest {
  provider::ResolvedProviderConfig provider;
  std::string user_text;
  std::vector<AiImageAttachment> images;
  std::string extra_input;  // the request's editor-context text
  std::string system_prompt;
  bool english = false;
  std::string workspace_key;
  std::string session_id;
  std::string message_id;
  AnswerMode delivery = AnswerMode::live;
  bool provider_web_search = false;
  provider::RequestTools tools;  // its plugin tool span points into `plugin_tools`
  std::vector<provider::PluginToolOffer> plugin_tools;
  bool image_generation_allowed = false;
  AiProviderRequestKind request_kind = AiProviderRequestKind::main_trajectory;
  std::optional<AiInputTokenStats> persisted_stats;
  bool explicit_compaction = false;
  runtime::CancellationToken cancellation;
  ProviderCallServices services;
};

bool body_limits_apply(const ContextBudgetRequest& request);
bool is_main_or_recovery(AiProviderRequestKind kind);

// The turn's state that completions read and write.
struct CompletionState {
  AiTurnEventSink* sink = nullptr;  // never null
  std::optional<AutomaticContext> automatic_context;
  // The session's committed history with its view; absent for sessions without a store.
  std::optional<CommittedHistoryTurn> committed;
  HistoryViewCommitServices view_services;
  CompactionFailureMemory compaction_memory;
  std::vector<CompactionCheckpoint> checkpoints;
  ObservationRecoveryCache observation_cache;
  std::optional<::mirel::json::Value> summary_override;
};

// The provider call input for `history`: the request text stays out when the history already
// holds the prepared user message that carries it.
ProviderCallInput provider_call_input(const ContextBudgetRequest& request, const CompletionState& state,
                                      const std::vector<AiConversationHistoryMessage>& history);

// The checkpoint message at the head of a compacted history, then the kept anchor message.
std::vector<AiConversationHistoryMessage> compaction_replacement_messages(
    const std::optional<AiConversationHistoryMessage>& kept, const AiConversationHistoryMessage& summary_message);

}  // namespace mirel::agent
