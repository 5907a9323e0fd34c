#include "agent/completion/compaction_plan.h"

#include <algorithm>
#include <limits>

#include "agent/completion/context_estimate.h"
#include "agent/history/committed_history.h"
#include "agent/history/history_view_projection.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/canonical.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

constexpr std::uint64_t kImageCost = 1200;
constexpr std::uint64_t kEntryOverhead = 8;
constexpr std::uint64_t kRetainedBudgetCap = 20000;

bool has_prefix(const AiConversationHistoryMessage& message, std::string_view prefix) {
  return message.entry_id && message.entry_id->starts_with(prefix);
}

bool is_observation_entry(const AiConversationHistoryMessage& message) {
  return has_prefix(message, "runtime:toolImageObservation:") || has_prefix(message, "runtime:htmlPreviewObservation:") ||
         has_prefix(message, "runtime:historyUnavailable:");
}

bool is_result(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return false;
  return std::holds_alternative<AiRuntimeHistoryEntry::WorkspaceToolResult>(*message.runtime) ||
         std::holds_alternative<AiRuntimeHistoryEntry::SubagentResult>(*message.runtime) ||
         std::holds_alternative<AiRuntimeHistoryEntry::UserChoiceResult>(*message.runtime);
}

bool is_protected_kind(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return false;
  return std::holds_alternative<AiRuntimeHistoryEntry::WorkspaceToolRequest>(*message.runtime) ||
         std::holds_alternative<AiRuntimeHistoryEntry::SubagentRequest>(*message.runtime) ||
         std::holds_alternative<AiRuntimeHistoryEntry::SubagentResult>(*message.runtime) ||
         std::holds_alternative<AiRuntimeHistoryEntry::UserChoiceRequest>(*message.runtime);
}

bool is_anchor_candidate(const AiConversationHistoryMessage& message) {
  return message.role == "user" && !message.runtime && !has_prefix(message, "runtime:") &&
         !has_prefix(message, "context-summary:");
}

// The text whose estimate is an entry's cost.
std::string entry_cost_text(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return message.content;
  if (const auto* request = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolRequest>(&*message.runtime)) {
    if (request->tool_calls) return ::mirel::json::write_compact(::mirel::json::encode(*request->tool_calls));
    return ::mirel::json::write_compact(json{{"name", request->tool_name.value_or("")}, {"arguments", request->arguments}});
  }
  if (const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&*message.runtime)) {
    std::optional<json> stored;
    if (result->model_projection.present) stored = result->model_projection.value;
    auto text = read_frozen_tool_result_projection(result->output, stored, result->tool_call_id);
    return text.ok() ? *text : "[invalid stored projection: " + text.error().message + "]";
  }
  return ::mirel::json::write_compact(serialize_runtime_history_entry(*message.runtime));
}

std::uint64_t entry_cost(const AiConversationHistoryMessage& message) {
  std::uint64_t cost = estimate_text_tokens(entry_cost_text(message));
  for (std::size_t i = 0; i < message.images.size(); ++i) cost = saturating_add(cost, kImageCost);
  return saturating_add(cost, kEntryOverhead);
}

std::string canonical_text(const json& value) {
  std::string out;
  if (!::mirel::json::canonical_json_bytes(value, out).ok()) return ::mirel::json::write_compact(value);
  return out;
}

// Where the kept part begins in the committed projection, for split `n` of `history`.
Result<std::optional<std::size_t>> source_boundary_in_projection(
    const std::vector<AiConversationHistoryMessage>& history, std::size_t n,
    const std::vector<AiConversationHistoryMessage>& projection) {
  const auto position_of = [&projection](const std::optional<std::string>& id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < projection.size(); ++i)
      if (projection[i].entry_id == id) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> boundary;
  if (n < history.size()) {
    auto position = position_of(history[n].entry_id);
    if (position && *position > 0) boundary = *position;
  } else {
    for (auto it = history.rbegin(); it != history.rend() && !boundary; ++it) {
      if (auto position = position_of(it->entry_id)) boundary = *position + 1;
    }
  }
  if (!boundary) return fail("Agent history view: missing compaction source boundary");
  return boundary;
}

}  // namespace

ContextInjectionTurn context_injection_turn(CompletionState& state, const ContextBudgetRequest& request) {
  ContextInjectionTurn turn;
  if (state.committed) {
    const HistoryViewState* view = &state.committed->history_view;
    turn.compacted_away = [view](std::string_view entry_id) {
      for (const auto& change : view->changes) {
        if (change.kind != ChangeKind::compact) continue;
        for (const auto& source : change.sources)
          if (source.entry_id == entry_id) return true;
      }
      return false;
    };
  }
  AiTurnEventSink* sink = state.sink;
  turn.report_runtime_entry = [sink, &request](const AiRuntimeHistoryEntry& entry) {
    if (sink == nullptr) return;
    AiAgentStreamEvent event = turn_event("runtime_history", request.session_id, request.message_id, "running_tool");
    event.runtime_history = serialize_runtime_history_entry(entry);
    event.status = "streaming";
    push_stream_event(*sink, std::move(event));
  };
  return turn;
}

Result<PreparedCandidate> apply_automatic_context_to_candidate(const ContextBudgetRequest& request,
                                                               std::vector<AiConversationHistoryMessage> candidate,
                                                               const CompletionState& state) {
  PreparedCandidate prepared{std::move(candidate), CompletionState{}};
  prepared.state.sink = state.sink;
  prepared.state.automatic_context = state.automatic_context;
  prepared.state.committed = state.committed;
  ContextInjectionTurn turn = context_injection_turn(prepared.state, request);
  turn.report_runtime_entry = nullptr;  // a scratch injection reports nothing
  MIREL_TRY(inject_context_documents(prepared.state.automatic_context, prepared.messages, turn));
  if (state.automatic_context && prepared.state.automatic_context) {
    auto& entries = prepared.state.automatic_context->entries;
    for (const auto& entry : state.automatic_context->entries) {
      const bool held = std::any_of(entries.begin(), entries.end(),
                                    [&](const auto& mine) { return mine.second.entry_id == entry.second.entry_id; });
      if (!held) entries.push_back(entry);
    }
  }
  return prepared;
}

Result<ContextCompactionPlan> plan_context_compaction(const ContextBudgetRequest& request,
                                                      const std::vector<AiConversationHistoryMessage>& history,
                                                      CompactionReason reason, bool retry,
                                                      const CompletionState& state) {
  const ContextBudgetNumbers numbers = request_budget_numbers(request);
  const bool limits = body_limits_apply(request);
  const std::uint64_t allowance = numbers.summary_allowance;
  const std::size_t count = history.size();

  std::optional<std::size_t> anchor;
  for (std::size_t i = count; i-- > 0;) {
    if (is_anchor_candidate(history[i])) {
      anchor = i;
      break;
    }
  }
  std::vector<AiConversationHistoryMessage> floor_candidate;
  if (anchor) floor_candidate.push_back(history[*anchor]);
  MIREL_TRY_ASSIGN(auto floor_prepared, apply_automatic_context_to_candidate(request, floor_candidate, state));
  const std::uint64_t fixed =
      estimate_request_body_for_history(request, floor_prepared.state, floor_prepared.messages).input_tokens;
  if (fixed > std::numeric_limits<std::uint64_t>::max() - allowance || fixed + allowance > numbers.target_input) {
    log_compaction_budget(request, "fixed_floor", fixed, std::nullopt);
    return fail(std::string(kFixedInputBudgetError));
  }
  std::uint64_t retained = std::min(numbers.target_input - fixed - allowance, kRetainedBudgetCap);
  if (retry) retained >>= 1;

  const bool protected_tail = reason == CompactionReason::threshold && !retry;
  std::size_t upper = count;
  if (protected_tail) {
    upper = count == 0 ? 0 : count - 1;
    for (std::size_t i = count; i-- > 0;) {
      if (is_protected_kind(history[i])) {
        upper = i;
        break;
      }
    }
  }

  std::size_t start = upper;
  if (count >= 2) {
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 1; i < count; ++i)
      if (!is_observation_entry(history[i]) && !is_result(history[i])) boundaries.push_back(i);
    std::optional<std::size_t> reached;
    std::uint64_t sum = 0;
    for (std::size_t i = count; i-- > 0;) {
      sum = saturating_add(sum, entry_cost(history[i]));
      if (sum >= retained) {
        reached = i;
        break;
      }
    }
    std::optional<std::size_t> chosen;
    if (!boundaries.empty()) {
      if (!reached) {
        chosen = boundaries.front();
      } else {
        auto below = std::upper_bound(boundaries.begin(), boundaries.end(), *reached);
        std::optional<std::size_t> largest_not_above;
        if (below != boundaries.begin()) largest_not_above = *std::prev(below);
        auto above = std::lower_bound(boundaries.begin(), boundaries.end(), *reached);
        std::optional<std::size_t> smallest_not_below;
        if (above != boundaries.end()) smallest_not_below = *above;
        chosen = protected_tail ? largest_not_above : (smallest_not_below ? smallest_not_below : largest_not_above);
      }
    }
    start = chosen && *chosen <= upper ? *chosen : upper;
  }

  const std::uint64_t tokens_before = estimate_request_body_for_history(request, state, history).input_tokens;

  std::optional<std::vector<AiConversationHistoryMessage>> projection;
  if (state.committed) {
    std::optional<std::string> current_user;
    if (state.automatic_context && state.automatic_context->user_message_id)
      current_user = "message:" + *state.automatic_context->user_message_id + ":user";
    MIREL_TRY_ASSIGN(auto projected,
                     committed_history_projection(state.committed->history_view, state.committed->committed_messages,
                                                  state.committed->session_document, current_user));
    projection = std::move(projected);
  }

  for (std::size_t n = std::max<std::size_t>(start, 1); n <= upper; ++n) {
    if (request.cancellation.is_cancelled()) return fail(std::string(kGenerationCancelledText));
    if (n < count && (is_observation_entry(history[n]) || is_result(history[n]))) continue;
    if (!history_prefix_is_closed(history, n)) continue;
    bool only_checkpoints = true;
    for (std::size_t i = 0; i < n && only_checkpoints; ++i)
      only_checkpoints = has_prefix(history[i], "context-summary:") || (anchor && i == *anchor);
    if (only_checkpoints) continue;

    std::size_t boundary = n;
    std::vector<AiConversationHistoryMessage> sources;
    if (projection) {
      MIREL_TRY_ASSIGN(auto mapped, source_boundary_in_projection(history, n, *projection));
      boundary = *mapped;
      if (boundary > projection->size() || !history_prefix_is_closed(*projection, boundary)) continue;
      sources.assign(projection->begin(), projection->begin() + static_cast<std::ptrdiff_t>(boundary));
    } else {
      sources.assign(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::optional<AiConversationHistoryMessage> anchor_message;
    if (anchor && *anchor < n) anchor_message = history[*anchor];
    json identity = {{"sources", ::mirel::json::encode(sources)},
                     {"user", anchor_message ? ::mirel::json::encode(*anchor_message) : json(nullptr)},
                     {"allowance", allowance}};

    std::vector<AiConversationHistoryMessage> candidate =
        compaction_replacement_messages(anchor_message, context_checkpoint_message("", "", std::string("candidate")));
    candidate.insert(candidate.end(), history.begin() + static_cast<std::ptrdiff_t>(std::min(n, count)), history.end());
    MIREL_TRY_ASSIGN(auto prepared, apply_automatic_context_to_candidate(request, std::move(candidate), state));
    const RequestBodyEstimate estimate = estimate_request_body_for_history(request, prepared.state, prepared.messages);
    const std::uint64_t with_allowance = saturating_add(allowance, estimate.input_tokens);
    if (protected_tail && with_allowance >= tokens_before) continue;
    if (with_allowance > numbers.target_input || (limits && estimate.body_bytes > kRequestBodySoftLimit)) continue;

    ContextCompactionPlan plan;
    plan.split_index = n;
    plan.sources = std::move(sources);
    plan.source_boundary = boundary;
    plan.selection_identity = canonical_text(identity);
    plan.anchor_message = std::move(anchor_message);
    if (n < count) plan.first_kept_entry_id = history[n].entry_id;
    plan.summary_allowance = allowance;
    plan.tokens_before = tokens_before;
    plan.fixed_floor = fixed;
    const std::string protected_entry =
        protected_tail && upper < count ? history[upper].entry_id.value_or("none") : std::string("none");
    write_diagnostic_log(
        "DEBUG", "AI context compaction plan session=" + request.session_id + " message=" + request.message_id +
                     " fixedFloor=" + std::to_string(fixed) + " retainedInput=" + std::to_string(estimate.input_tokens) +
                     " targetInput=" + std::to_string(numbers.target_input) +
                     " inputCeiling=" + std::to_string(numbers.input_ceiling) +
                     " sourceCount=" + std::to_string(plan.sources.size()) +
                     " retainedCount=" + std::to_string(count - std::min(n, count)) +
                     " protectedTail=" + (protected_tail ? "true" : "false") + " protectedEntry=" + protected_entry);
    return plan;
  }
  if (count == 0) return fail(no_older_prefix_error(reason));
  return fail(std::string(kRetainedInputBudgetError));
}

}  // namespace mirel::agent
