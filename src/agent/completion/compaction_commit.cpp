#include "agent/completion/compaction_commit.h"

#include "agent/completion/context_estimate.h"
#include "agent/history/history_view_projection.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

constexpr std::string_view kHistoryViewPrefix = "Agent history view:";

std::optional<std::string> current_user_entry(const CompletionState& state) {
  if (state.automatic_context && state.automatic_context->user_message_id)
    return "message:" + *state.automatic_context->user_message_id + ":user";
  return std::nullopt;
}

std::size_t receipt_count(const CompletionState& state) {
  return state.automatic_context ? state.automatic_context->entries.size() : 0;
}

Status validate_budget(const ContextBudgetRequest& request, ContextCompactionResult& result,
                       const CompletionState& state) {
  MIREL_TRY_ASSIGN(auto prepared, apply_automatic_context_to_candidate(request, result.compacted_history, state));
  const RequestBodyEstimate after = estimate_request_body_for_history(request, prepared.state, prepared.messages);
  const std::uint64_t fixed = estimate_request_body_for_history(request, state, {}).input_tokens;
  log_compaction_budget(request, "budget_validation", fixed, after.input_tokens);
  if (after.input_tokens >= result.tokens_before) return fail(std::string(kRestoredContextNoReductionError));
  if (after.input_tokens > request_budget_numbers(request).target_input ||
      (body_limits_apply(request) && after.body_bytes > kRequestBodySoftLimit))
    return fail(std::string(kPostSummaryBudgetError));
  if (request.cancellation.is_cancelled()) return fail(std::string(kGenerationCancelledText));
  result.estimated_tokens_after = after.input_tokens;
  return {};
}

// Records the compaction as a `compact` decision of the view and publishes the view.
Status record_in_history_view(const ContextBudgetRequest& request, const ContextCompactionResult& result,
                              CompletionState& state) {
  CommittedHistoryTurn scratch = *state.committed;
  MIREL_TRY_ASSIGN(auto projection, committed_history_projection(scratch.history_view, scratch.committed_messages,
                                                                 scratch.session_document, current_user_entry(state)));
  const ContextCompactionPlan& plan = result.plan;
  std::vector<AiConversationHistoryMessage> sources;
  if (!plan.sources.empty()) {
    if (projection.size() < plan.source_boundary)
      return fail("Agent history view: compaction sources changed before commit");
    sources.assign(projection.begin(), projection.begin() + static_cast<std::ptrdiff_t>(plan.source_boundary));
    auto shown = project_history_messages(sources);
    auto planned = project_history_messages(plan.sources);
    if (!shown.ok() || !planned.ok() || *shown != *planned)
      return fail("Agent history view: compaction sources changed before commit");
  } else {
    if (!result.first_kept_entry_id) return fail("Agent history view: compaction needs a canonical source anchor");
    std::size_t i = 0;
    while (i < projection.size() && projection[i].entry_id != result.first_kept_entry_id) ++i;
    if (i == 0 || i == projection.size()) return fail("Agent history view: compaction anchor is not canonical");
    sources.assign(projection.begin(), projection.begin() + static_cast<std::ptrdiff_t>(i));
  }
  MIREL_TRY_ASSIGN(auto change, build_history_view_change(
                                    ChangeKind::compact, sources,
                                    compaction_replacement_messages(plan.anchor_message, result.checkpoint_message)));
  HistoryViewState view = scratch.history_view;
  MIREL_TRY(record_history_view_change(view, std::move(change)));

  std::vector<json> gathered;
  HistoryViewCommitServices services = state.view_services;
  services.push_stream_event = [&gathered](const json& event) { gathered.push_back(event); };
  MIREL_TRY(load_committed_history_view(scratch, view, services));
  scratch.history_view = view;
  const std::size_t before = receipt_count(state);
  state.committed = std::move(scratch);
  write_diagnostic_log("DEBUG", "AI context compaction sources published session=" + request.session_id +
                                    " message=" + request.message_id + " registryBefore=" + std::to_string(before) +
                                    " registryAfter=" + std::to_string(receipt_count(state)) +
                                    " projectedEntries=" + std::to_string(result.compacted_history.size()));
  if (state.view_services.push_stream_event)
    for (const auto& event : gathered) state.view_services.push_stream_event(event);
  return {};
}

}  // namespace

bool is_power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

Status commit_context_compaction(const ContextBudgetRequest& request, ContextCompactionResult& result,
                                 CompletionState& state) {
  if (request.cancellation.is_cancelled()) return fail(std::string(kGenerationCancelledText));
  if (is_main_or_recovery(request.request_kind)) MIREL_TRY(validate_budget(request, result, state));
  if (state.committed) MIREL_TRY(record_in_history_view(request, result, state));
  return {};
}

AiAgentStreamEvent compaction_event(std::string_view type, const ContextBudgetRequest& request, CompactionReason reason,
                                    std::string_view tool_phase, std::optional<bool> tool_ok,
                                    std::optional<std::string> text, std::optional<json> tool_result) {
  AiAgentStreamEvent event =
      context_compaction_progress_event(type, request.session_id, request.message_id, static_cast<std::uint8_t>(reason),
                                        tool_phase, tool_ok, std::move(text), tool_result.value_or(json()));
  if (!tool_result) event.tool_result.reset();
  return event;
}

void report_compaction_started(CompletionState& state, const ContextBudgetRequest& request, CompactionReason reason) {
  push_stream_event(*state.sink,
                    compaction_event("context_compaction_started", request, reason, "start", std::nullopt, std::nullopt,
                                     std::nullopt));
}

void report_compaction_completed(CompletionState& state, const ContextBudgetRequest& request, CompactionReason reason,
                                 const ContextCompactionResult& result) {
  json summary = {{"schema", "mirel_ai_context_compaction_v1"},
                  {"summary", result.summary},
                  {"firstKeptEntryId", result.first_kept_entry_id ? json(*result.first_kept_entry_id) : json(nullptr)},
                  {"tokensBefore", result.tokens_before},
                  {"estimatedTokensAfter", result.estimated_tokens_after},
                  {"reason", compaction_reason_name(reason)}};
  if (state.committed) {
    summary["schema"] = "mirel_ai_context_compaction_v2";
    summary["historyViewRevision"] = state.committed->history_view.revision;
  }
  const std::string text = "Context compaction completed: summarized " + std::to_string(result.summarized_entries) +
                           " older entries (" + std::to_string(result.summarized_bytes) + " bytes), estimated tokens " +
                           std::to_string(result.tokens_before) + " -> " + std::to_string(result.estimated_tokens_after) +
                           ".";
  json tool_result = {{"name", "context_compaction"}, {"ok", true}, {"modelResult", std::move(summary)}};
  push_stream_event(*state.sink, compaction_event("context_compaction_completed", request, reason, "result", true, text,
                                                  std::move(tool_result)));
}

void log_compaction_completed(const ContextBudgetRequest& request, CompactionReason reason,
                              const ContextCompactionResult& result) {
  write_diagnostic_log("DEBUG", "AI provider context compaction completed session=" + request.session_id +
                                    " message=" + request.message_id + " model=" + request.provider.model +
                                    " reason=" + std::string(compaction_reason_name(reason)) +
                                    " summarizedEntries=" + std::to_string(result.summarized_entries) +
                                    " summarizedBytes=" + std::to_string(result.summarized_bytes) +
                                    " tokensBefore=" + std::to_string(result.tokens_before) +
                                    " estimatedTokensAfter=" + std::to_string(result.estimated_tokens_after));
}

std::uint64_t count_compaction_failure_events(const std::vector<AiAgentStreamEvent>& events, std::string_view error) {
  const std::string text = "Context compaction failed: " + std::string(error);
  std::uint64_t count = 0;
  for (const auto& event : events)
    if (event.type == "context_compaction_failed" && event.text == text) ++count;
  return count;
}

AiAgentStreamEvent report_compaction_stage_failure(const ContextBudgetRequest& request, CompactionReason reason,
                                                   std::string_view error,
                                                   const std::vector<AiAgentStreamEvent>& events) {
  std::string phase = "summary_generation";
  std::optional<std::string> label;
  if (auto failure = classify_compaction_budget_failure(error)) {
    phase = *failure == CompactionBudgetFailure::fixed_input_budget ||
                    *failure == CompactionBudgetFailure::retained_input_budget
                ? "preflight"
                : "budget_validation";
    label = std::string(compaction_budget_failure_name(*failure));
  } else if (error.starts_with(kHistoryViewPrefix)) {
    phase = "local_commit";
    std::string_view rest = trim_unicode_whitespace(error.substr(kHistoryViewPrefix.size()));
    rest = rest.substr(0, rest.find(':'));
    if (rest == "source_missing" || rest == "source_conflict" || rest == "revision_conflict" ||
        rest == "storage_write_failed")
      label = std::string(rest);
  }
  if (!label) label = error == kGenerationCancelledText ? "cancelled" : "unknown";
  const std::uint64_t occurrence = saturating_add(count_compaction_failure_events(events, error), 1);
  if (is_power_of_two(occurrence)) {
    write_diagnostic_log("WARN", "AI context compaction failed session=" + request.session_id + " message=" +
                                     request.message_id + " phase=" + phase + " reason=" + *label +
                                     " occurrence=" + std::to_string(occurrence));
  }
  return compaction_event("context_compaction_failed", request, reason, "result", false,
                          "Context compaction failed: " + std::string(error), std::nullopt);
}

}  // namespace mirel::agent
