#include "agent/completion/compaction_records.h"

#include <deque>
#include <set>

#include "agent/history/committed_history.h"
#include "agent/provider/endpoints/provider_endpoints.h"

namespace mirel::agent {

std::string_view compaction_reason_name(CompactionReason reason) {
  switch (reason) {
    case CompactionReason::explicit_request: return "explicit_request";
    case CompactionReason::threshold: return "threshold";
    case CompactionReason::provider_context_limit: return "provider_context_limit";
  }
  return "threshold";
}

std::string_view compaction_reason_text(CompactionReason reason) {
  switch (reason) {
    case CompactionReason::explicit_request: return "the user explicitly requested compaction";
    case CompactionReason::threshold: return "the request crossed the proactive context threshold";
    case CompactionReason::provider_context_limit: return "the provider reported that the context limit was exceeded";
  }
  return "the request crossed the proactive context threshold";
}

std::string no_older_prefix_error(CompactionReason reason) {
  return "Agent context compaction failed: " + std::string(compaction_reason_text(reason)) +
         ", but no older complete conversation prefix can be summarized while retaining a valid recent turn and tool "
         "request/result boundary.";
}

std::string_view compaction_budget_failure_name(CompactionBudgetFailure failure) {
  switch (failure) {
    case CompactionBudgetFailure::fixed_input_budget: return "fixed_input_budget";
    case CompactionBudgetFailure::retained_input_budget: return "retained_input_budget";
    case CompactionBudgetFailure::post_summary_budget: return "post_summary_budget";
    case CompactionBudgetFailure::restored_context_no_reduction: return "restored_context_no_reduction";
    case CompactionBudgetFailure::summary_no_reduction: return "summary_no_reduction";
  }
  return "unknown";
}

std::optional<CompactionBudgetFailure> classify_compaction_budget_failure(std::string_view error) {
  if (error == kFixedInputBudgetError) return CompactionBudgetFailure::fixed_input_budget;
  if (error == kRetainedInputBudgetError) return CompactionBudgetFailure::retained_input_budget;
  if (error == kPostSummaryBudgetError) return CompactionBudgetFailure::post_summary_budget;
  if (error == kRestoredContextNoReductionError) return CompactionBudgetFailure::restored_context_no_reduction;
  if (error == kSummaryNoReductionError) return CompactionBudgetFailure::summary_no_reduction;
  return std::nullopt;
}

void reset_compaction_failure_memory(CompactionFailureMemory& memory) { memory = CompactionFailureMemory{}; }

void record_compaction_failure(CompactionFailureMemory& memory, std::string_view policy_key, std::string_view error) {
  const auto reason = classify_compaction_budget_failure(error);
  if (!reason) return;
  if (memory.policy_key != policy_key) {
    memory.failed_selection.reset();
    memory.attempted = false;
  }
  memory.policy_key = std::string(policy_key);
  memory.failure_reason = reason;
  memory.suppressed_count = 0;
}

bool history_prefix_is_closed(const std::vector<AiConversationHistoryMessage>& slice, std::size_t count) {
  std::deque<std::string> open;
  for (std::size_t i = 0; i < count && i < slice.size(); ++i) {
    const auto& message = slice[i];
    if (!message.runtime) {
      if (!open.empty()) return false;
      continue;
    }
    const auto& entry = *message.runtime;
    const auto close = [&open](const std::string& id) {
      if (open.empty() || open.front() != id) return false;
      open.pop_front();
      return true;
    };
    if (std::holds_alternative<AiRuntimeHistoryEntry::WorkspaceToolRequest>(entry)) {
      if (!open.empty()) return false;
      std::set<std::string> seen;
      for (const auto& [id, name] : requested_call_identities(message)) {
        if (id.empty() || !seen.insert(id).second) return false;
        open.push_back(id);
      }
    } else if (const auto* subagent = std::get_if<AiRuntimeHistoryEntry::SubagentRequest>(&entry)) {
      if (!open.empty()) return false;
      open.push_back(subagent->tool_call_id);
    } else if (const auto* choice = std::get_if<AiRuntimeHistoryEntry::UserChoiceRequest>(&entry)) {
      if (!open.empty()) return false;
      open.push_back(choice->request.tool_call_id);
    } else if (const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&entry)) {
      if (!close(result->tool_call_id)) return false;
    } else if (const auto* subagent_result = std::get_if<AiRuntimeHistoryEntry::SubagentResult>(&entry)) {
      if (!close(subagent_result->tool_call_id)) return false;
    } else if (const auto* choice_result = std::get_if<AiRuntimeHistoryEntry::UserChoiceResult>(&entry)) {
      if (!close(choice_result->result.tool_call_id)) return false;
    } else if (!open.empty()) {
      return false;
    }
  }
  return open.empty();
}

bool body_limits_apply(const ContextBudgetRequest& request) {
  return request.provider.api_key && *request.provider.api_key == provider::kAccountCredentialMarker;
}

bool is_main_or_recovery(AiProviderRequestKind kind) {
  return kind == AiProviderRequestKind::main_trajectory || kind == AiProviderRequestKind::tool_recovery;
}

ProviderCallInput provider_call_input(const ContextBudgetRequest& request, const CompletionState& state,
                                      const std::vector<AiConversationHistoryMessage>& history) {
  ProviderCallInput input;
  input.provider = request.provider;
  bool prepared_in_history = false;
  std::optional<PendingProviderInput> pending;
  if (state.automatic_context) {
    const AutomaticContext& automatic = *state.automatic_context;
    if (automatic.prepared_user_message) {
      for (const auto& message : history)
        prepared_in_history = prepared_in_history || message.entry_id == automatic.prepared_user_message->entry_id;
    }
    pending = PendingProviderInput{automatic.entries, automatic.user_message_id, automatic.prepared_user_message};
  }
  input.user_text = prepared_in_history ? std::string() : request.user_text;
  // Views into the request, which outlives the call (the input itself is moved).
  input.conversation.user_text = prepared_in_history ? std::string_view() : std::string_view(request.user_text);
  input.conversation.images = request.images;
  input.conversation.history = history;
  input.conversation.editor_context = prepared_in_history ? std::string_view() : std::string_view(request.extra_input);
  input.conversation.system_prompt = request.system_prompt;
  input.conversation.english = request.english;
  input.conversation.provider_web_search = request.provider_web_search;
  input.conversation.tools_on = request.tools.mode.has_value();
  input.tools = request.tools;
  input.tools.plugin_tools = request.plugin_tools;
  input.sink = state.sink;
  input.workspace_key = request.workspace_key;
  input.session_id = request.session_id;
  input.message_id = request.message_id;
  input.delivery = request.delivery;
  input.image_generation_allowed = request.image_generation_allowed;
  input.request_kind = request.request_kind;
  input.persisted_stats = request.persisted_stats;
  input.pending_input = std::move(pending);
  input.summary_override = state.summary_override;
  input.cancellation = request.cancellation;
  input.services = request.services;
  return input;
}

std::vector<AiConversationHistoryMessage> compaction_replacement_messages(
    const std::optional<AiConversationHistoryMessage>& kept, const AiConversationHistoryMessage& summary_message) {
  std::vector<AiConversationHistoryMessage> messages{summary_message};
  if (kept) messages.push_back(*kept);
  return messages;
}

}  // namespace mirel::agent
