#include "agent/completion/context_budget_hub.h"

#include "agent/completion/compaction_checkpoints.h"
#include "agent/completion/compaction_policy.h"
#include "agent/completion/context_estimate.h"
#include "agent/completion/failure_classification.h"
#include "agent/completion/payload_reduction.h"
#include "agent/completion/prepared_user_message.h"
#include "agent/history/committed_history.h"
#include "agent/history/history_view_projection.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

using History = std::vector<AiConversationHistoryMessage>;

bool is_fatal_compaction_error(std::string_view error) {
  return error == kGenerationCancelledText || error.starts_with("Agent history view:");
}

bool is_deferrable_plan_failure(std::string_view error) {
  return error == kRetainedInputBudgetError || error == kFixedInputBudgetError ||
         error == no_older_prefix_error(CompactionReason::threshold);
}

std::string name_of(AiProviderRequestKind kind) { return ::mirel::json::encode(kind).get<std::string>(); }

std::string source_name(const ContextBudgetEstimate& estimate) {
  return estimate.source == AiContextBudgetEstimateSource::provider_actual_plus_trailing_estimate
             ? "provider_actual_plus_trailing_estimate"
             : "model_input_projection_estimate";
}

Status check_stored_projections(const History& history) {
  for (const auto& message : history) {
    if (!message.runtime) continue;
    const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&*message.runtime);
    if (result == nullptr || !result->model_projection.present) continue;
    MIREL_TRY(read_frozen_tool_result_projection(result->output, result->model_projection.value, result->tool_call_id));
  }
  return {};
}

// The checkpoint that brings a later, uncompacted history of the session to the compacted form.
std::optional<CompactionCheckpoint> checkpoint_of(const History& before, const ContextCompactionResult& result) {
  const std::size_t split = std::min<std::size_t>(result.summarized_entries, before.size());
  if (!result.plan.anchor_message && split < before.size()) {
    return SummaryCheckpoint{result.summary, history_entry_identity(before[split]), before[split].entry_id};
  }
  auto identities =
      project_history_messages(History(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(split)));
  if (!identities.ok()) return std::nullopt;
  return ProjectionCheckpoint{std::move(*identities),
                              compaction_replacement_messages(result.plan.anchor_message, result.checkpoint_message)};
}

class Completion {
 public:
  Completion(const ContextBudgetRequest& request, History& history, CompletionState& state)
      : request_(request), history_(history), state_(state), numbers_(request_budget_numbers(request)),
        limits_(body_limits_apply(request)) {}

  Result<ProviderCallOutcome> run() {
    MIREL_TRY(check_stored_projections(history_));
    if (!state_.committed) {
      if (state_.checkpoints.empty()) state_.checkpoints = cached_compaction_checkpoints(checkpoint_key());
      history_ = apply_compaction_checkpoints(state_.checkpoints, std::move(history_));
    }
    const bool main = is_main_or_recovery(request_.request_kind);
    if (main) {
      MIREL_TRY(add_prepared_user_message(state_.automatic_context, history_, request_.user_text, request_.extra_input,
                                          request_.english, request_.message_id));
      MIREL_TRY(inject_context_documents(state_.automatic_context, history_, context_injection_turn(state_, request_)));
    }
    ContextBudgetEstimate estimate = estimate_history_with_usage_anchor(request_, state_, history_);
    std::optional<CompactionReason> trigger;
    if (request_.explicit_compaction) {
      trigger = CompactionReason::explicit_request;
    } else if (main && (estimate.estimated_input_tokens > numbers_.trigger ||
                        (limits_ && estimate.estimated_request_body_bytes > kRequestBodySoftLimit))) {
      trigger = CompactionReason::threshold;
    }
    if (trigger) MIREL_TRY(compact_before_call(*trigger, estimate));
    return call_loop();
  }

 private:
  std::string checkpoint_key() const {
    return compaction_checkpoint_key(request_.session_id, request_.provider.api_kind, request_.provider.model);
  }

  void push_failure(CompactionReason reason, std::string_view error) {
    push_stream_event(*state_.sink, report_compaction_stage_failure(request_, reason, error, state_.sink->events()));
  }

  void adopt(CompactionReason reason, ContextCompactionResult result) {
    const History before = std::move(history_);
    history_ = result.compacted_history;
    reset_compaction_failure_memory(state_.compaction_memory);
    if (!state_.committed) {
      if (auto checkpoint = checkpoint_of(before, result)) {
        state_.checkpoints.push_back(std::move(*checkpoint));
        remember_compaction_checkpoints(checkpoint_key(), state_.checkpoints);
      }
    }
    report_compaction_completed(state_, request_, reason, result);
    log_compaction_completed(request_, reason, result);
  }

  // Reduction first; the estimate is refreshed after any reduction.
  Result<PayloadReductionOutcome> reduce(ContextBudgetEstimate& estimate, std::uint64_t limit, std::uint64_t body_limit,
                                         CompactionReason reason) {
    MIREL_TRY_ASSIGN(auto outcome, reduce_context_payload(request_, history_, estimate.estimated_input_tokens, limit,
                                                          limits_, body_limit, reason, state_));
    if (outcome != PayloadReductionOutcome::NotReduced)
      estimate = estimate_history_with_usage_anchor(request_, state_, history_);
    return outcome;
  }

  Status compact_before_call(CompactionReason reason, ContextBudgetEstimate& estimate) {
    const bool threshold = reason == CompactionReason::threshold;
    const std::string key = compaction_policy_key(request_, state_);
    if (threshold) {
      CompactionFailureMemory& memory = state_.compaction_memory;
      if (memory.policy_key == key && memory.failure_reason) {
        memory.suppressed_count = saturating_add(memory.suppressed_count, 1);
        if (is_power_of_two(memory.suppressed_count)) {
          write_diagnostic_log("DEBUG", "AI context compaction suppressed session=" + request_.session_id +
                                            " message=" + request_.message_id + " reason=" +
                                            std::string(compaction_budget_failure_name(*memory.failure_reason)) +
                                            " suppressed=" + std::to_string(memory.suppressed_count));
        }
        return {};
      }
      if (memory.policy_key != key) reset_compaction_failure_memory(memory);
    }
    MIREL_TRY_ASSIGN(auto reduced, reduce(estimate, numbers_.target_input, kRequestBodySoftLimit, reason));
    if (threshold && reduced == PayloadReductionOutcome::ReducedWithinLimits) return {};

    auto plan = plan_context_compaction(request_, history_, reason, false, state_);
    if (threshold && !plan.ok() && is_deferrable_plan_failure(plan.error().message)) {
      write_diagnostic_log(
          "DEBUG", "AI context compaction deferred session=" + request_.session_id + " message=" + request_.message_id +
                       " reason=no_feasible_older_range estimatedInput=" + std::to_string(estimate.estimated_input_tokens) +
                       " baselineInput=" + std::to_string(estimate.baseline_input_tokens.value_or(0)) +
                       " trailingInput=" + std::to_string(estimate.trailing_estimated_tokens.value_or(0)) +
                       " targetInput=" + std::to_string(numbers_.target_input) +
                       " inputCeiling=" + std::to_string(numbers_.input_ceiling));
      return {};
    }
    if (threshold) {
      write_diagnostic_log(
          "DEBUG", "AI proactive context compaction threshold reached session=" + request_.session_id +
                       " message=" + request_.message_id + " model=" + request_.provider.model +
                       " requestKind=" + name_of(request_.request_kind) + " source=" + source_name(estimate) +
                       " projectedInputTokens=" + std::to_string(estimate.estimated_input_tokens) +
                       " providerBaselineInputTokens=" + std::to_string(estimate.baseline_input_tokens.value_or(0)) +
                       " trailingEstimatedTokens=" + std::to_string(estimate.trailing_estimated_tokens.value_or(0)) +
                       " triggerTokens=" + std::to_string(numbers_.trigger));
    }
    report_compaction_started(state_, request_, reason);
    Result<ContextCompactionResult> result = plan.ok() ? run_compaction_attempt(request_, history_, *plan, false, state_)
                                                       : Result<ContextCompactionResult>(fail(plan.error().message));
    if (result.ok()) {
      adopt(reason, std::move(*result));
      return {};
    }
    const std::string error = result.error().message;
    if (threshold && !is_fatal_compaction_error(error)) {
      record_compaction_failure(state_.compaction_memory, key, error);
      push_failure(reason, error);
      const std::uint64_t occurrence = count_compaction_failure_events(state_.sink->events(), error);
      if (is_power_of_two(occurrence)) {
        write_diagnostic_log("WARN", "AI proactive context compaction skipped after failure session=" +
                                         request_.session_id + " message=" + request_.message_id +
                                         " model=" + request_.provider.model + " error=" + error +
                                         " occurrence=" + std::to_string(occurrence));
      }
      return {};
    }
    push_failure(reason, error);
    return fail(error);
  }

  bool over_ceiling(const ContextBudgetEstimate& estimate) const {
    return estimate.estimated_input_tokens > numbers_.input_ceiling ||
           (limits_ && estimate.estimated_request_body_bytes > kRequestBodyHardLimit);
  }

  Status compact_before_send() {
    ContextBudgetEstimate estimate = estimate_history_with_usage_anchor(request_, state_, history_);
    if (!over_ceiling(estimate)) return {};
    MIREL_TRY(reduce(estimate, numbers_.input_ceiling, kRequestBodyHardLimit, CompactionReason::threshold));
    if (!over_ceiling(estimate)) return {};
    const Status refusal = admit_context_input(request_, estimate);
    report_compaction_started(state_, request_, CompactionReason::threshold);
    auto plan = plan_context_compaction(request_, history_, CompactionReason::threshold, true, state_);
    Result<ContextCompactionResult> result = plan.ok() ? run_compaction_attempt(request_, history_, *plan, true, state_)
                                                       : Result<ContextCompactionResult>(fail(plan.error().message));
    if (result.ok()) {
      adopt(CompactionReason::threshold, std::move(*result));
      return {};
    }
    const std::string error = result.error().message;
    push_failure(CompactionReason::threshold, error);
    if (is_fatal_compaction_error(error)) return fail(error);
    return fail((refusal.ok() ? std::string() : refusal.error().message) + " Recovery: " + error);
  }

  Status compact_after_overflow() {
    ContextBudgetEstimate estimate = estimate_history_with_usage_anchor(request_, state_, history_);
    const CompactionReason reason = CompactionReason::provider_context_limit;
    MIREL_TRY(reduce(estimate, numbers_.input_ceiling, kRequestBodyHardLimit, reason));
    report_compaction_started(state_, request_, reason);
    auto result = [&]() -> Result<ContextCompactionResult> {
      MIREL_TRY_ASSIGN(auto plan, plan_context_compaction(request_, history_, reason, true, state_));
      MIREL_TRY_ASSIGN(auto summary, run_summary_compaction(request_, history_, plan, state_));
      MIREL_TRY(commit_context_compaction(request_, summary, state_));
      return summary;
    }();
    if (!result.ok()) {
      push_failure(reason, result.error().message);
      return fail(result.error().message);
    }
    adopt(reason, std::move(*result));
    return {};
  }

  bool streamed_visible_text(std::size_t since) const {
    const auto& events = state_.sink->events();
    for (std::size_t i = since; i < events.size(); ++i) {
      if ((events[i].type == "delta" || events[i].type == "thinking_delta") && events[i].text && !events[i].text->empty())
        return true;
    }
    return false;
  }

  Result<ProviderCallOutcome> call_loop() {
    bool retried = false;
    while (true) {
      if (request_.cancellation.is_cancelled()) return fail(std::string(kGenerationCancelledText));
      if (is_main_or_recovery(request_.request_kind)) {
        MIREL_TRY(compact_before_send());
        MIREL_TRY(admit_context_input(request_, estimate_history_with_usage_anchor(request_, state_, history_)));
      }
      const std::size_t events_before = state_.sink->events().size();
      auto outcome = run_provider_call(provider_call_input(request_, state_, history_));
      if (outcome.ok()) return outcome;
      const std::string error = outcome.error().message;
      if (!is_context_overflow(error) || streamed_visible_text(events_before)) return outcome;
      if (retried) {
        push_failure(CompactionReason::provider_context_limit, kOverflowRetryFailedError);
        return fail(std::string(kOverflowRetryFailedError));
      }
      MIREL_TRY(compact_after_overflow());
      retried = true;
    }
  }

  const ContextBudgetRequest& request_;
  History& history_;
  CompletionState& state_;
  const ContextBudgetNumbers numbers_;
  const bool limits_;
};

}  // namespace

Result<ProviderCallOutcome> complete_within_context_budget(const ContextBudgetRequest& request, History& history,
                                                           CompletionState& state) {
  return Completion(request, history, state).run();
}

}  // namespace mirel::agent
