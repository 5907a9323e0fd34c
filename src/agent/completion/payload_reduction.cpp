#include "agent/completion/payload_reduction.h"

#include <set>

#include "agent/completion/compaction_commit.h"
#include "agent/completion/context_estimate.h"
#include "agent/history/history_recovery_support.h"
#include "agent/history/history_view_projection.h"
#include "agent/runtime/history_payload_pruning.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

template <class Kind>
bool holds(const AiConversationHistoryMessage& message) {
  return message.runtime && std::holds_alternative<Kind>(*message.runtime);
}

struct CacheReplacement {
  std::string key;
  std::size_t index;
  AiConversationHistoryMessage message;
};

struct Counters {
  std::uint64_t entries = 0;
  std::uint64_t argument_chars = 0;
  std::uint64_t result_chars = 0;
  std::uint64_t images = 0;
};

// Whether the last request of the history is answered; its index when it is.
std::optional<std::size_t> answered_protected_tail(const std::vector<AiConversationHistoryMessage>& history) {
  for (std::size_t i = history.size(); i-- > 0;) {
    const auto& message = history[i];
    if (holds<AiRuntimeHistoryEntry::WorkspaceToolRequest>(message)) {
      const std::vector<AiConversationHistoryMessage> tail(history.begin() + static_cast<std::ptrdiff_t>(i), history.end());
      return history_prefix_is_closed(tail) ? std::optional<std::size_t>(i) : std::nullopt;
    }
    if (const auto* subagent = message.runtime ? std::get_if<AiRuntimeHistoryEntry::SubagentRequest>(&*message.runtime)
                                               : nullptr) {
      for (std::size_t j = i + 1; j < history.size(); ++j) {
        const auto* result = history[j].runtime ? std::get_if<AiRuntimeHistoryEntry::SubagentResult>(&*history[j].runtime)
                                                : nullptr;
        if (result != nullptr && result->tool_call_id == subagent->tool_call_id) return i;
      }
      return std::nullopt;
    }
    if (const auto* choice = message.runtime ? std::get_if<AiRuntimeHistoryEntry::UserChoiceRequest>(&*message.runtime)
                                             : nullptr) {
      for (std::size_t j = i + 1; j < history.size(); ++j) {
        const auto* result = history[j].runtime ? std::get_if<AiRuntimeHistoryEntry::UserChoiceResult>(&*history[j].runtime)
                                                : nullptr;
        if (result != nullptr && result->result.tool_call_id == choice->request.tool_call_id) return i;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

struct Plan {
  std::vector<HistoryViewChange> changes;
  std::vector<CacheReplacement> cache;
  std::vector<AiConversationHistoryMessage> reduced;
  Counters counters;
};

void replace_by_id(std::vector<AiConversationHistoryMessage>& history, const AiConversationHistoryMessage& message) {
  for (auto& held : history) {
    if (held.entry_id == message.entry_id) {
      held = message;
      return;
    }
  }
}

Result<Plan> plan_reduction(const ContextBudgetRequest& request, const std::vector<AiConversationHistoryMessage>& history,
                            std::size_t tail, const CompletionState& state) {
  const CommittedHistoryTurn& committed = *state.committed;
  std::optional<std::string> current_user;
  if (state.automatic_context && state.automatic_context->user_message_id)
    current_user = "message:" + *state.automatic_context->user_message_id + ":user";
  MIREL_TRY_ASSIGN(auto projection, committed_history_projection(committed.history_view, committed.committed_messages,
                                                                 committed.session_document, current_user));
  Plan plan;
  plan.reduced = history;
  std::set<std::string> change_ids;
  for (const auto& change : committed.history_view.changes) change_ids.insert(change.id);
  std::set<std::optional<std::string>> result_ids;

  for (std::size_t i = 0; i < tail;) {
    if (!holds<AiRuntimeHistoryEntry::WorkspaceToolRequest>(history[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < tail && holds<AiRuntimeHistoryEntry::WorkspaceToolResult>(history[end])) ++end;
    const std::vector<AiConversationHistoryMessage> group(history.begin() + static_cast<std::ptrdiff_t>(i),
                                                          history.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
    if (group.size() == 1 || !history_prefix_is_closed(group)) continue;
    for (std::size_t k = 1; k < group.size(); ++k) result_ids.insert(group[k].entry_id);
    std::size_t at = 0;
    while (at < projection.size() && projection[at].entry_id != group[0].entry_id) ++at;
    if (at == projection.size() || projection.size() - at < group.size()) continue;
    const std::vector<AiConversationHistoryMessage> shown(projection.begin() + static_cast<std::ptrdiff_t>(at),
                                                          projection.begin() + static_cast<std::ptrdiff_t>(at + group.size()));
    bool same = true;
    for (std::size_t k = 0; k < group.size() && same; ++k) {
      auto mine = history_source_ref(group[k]);
      auto theirs = history_source_ref(shown[k]);
      same = mine.ok() && theirs.ok() && *mine == *theirs;
    }
    if (!same) continue;

    std::vector<AiConversationHistoryMessage> pruned_group;
    std::uint64_t pruned = 0;
    Counters group_counters;
    for (const auto& message : group) {
      if (auto request_pruned = prune_tool_request_payload(message)) {
        group_counters.argument_chars += request_pruned->saved_chars;
        pruned_group.push_back(std::move(request_pruned->message));
        ++pruned;
        continue;
      }
      auto result_pruned = prune_history_payload(message);
      if (!result_pruned.ok()) {
        write_diagnostic_log("WARN", "AI context payload pruning skipped entry session=" + request.session_id +
                                         " message=" + request.message_id + " reason=projection_unfreezable");
        pruned_group.push_back(message);
      } else if (*result_pruned) {
        group_counters.result_chars += (*result_pruned)->saved_chars;
        pruned_group.push_back(std::move((*result_pruned)->message));
        ++pruned;
      } else {
        pruned_group.push_back(message);
      }
    }
    if (pruned == 0) continue;
    MIREL_TRY_ASSIGN(auto change, build_history_view_change(ChangeKind::compact, shown, pruned_group));
    if (!change_ids.insert(change.id).second) continue;
    for (const auto& message : pruned_group) replace_by_id(plan.reduced, message);
    plan.counters.entries += pruned;
    plan.counters.argument_chars += group_counters.argument_chars;
    plan.counters.result_chars += group_counters.result_chars;
    plan.changes.push_back(std::move(change));
  }

  if (!result_ids.empty()) {
    for (std::size_t i = 0; i < tail; ++i) {
      const auto& message = history[i];
      if (!holds<AiRuntimeHistoryEntry::WorkspaceToolResult>(message) || !result_ids.contains(message.entry_id)) continue;
      MIREL_TRY_ASSIGN(auto source, history_source_ref(message));
      const std::string key = recovery_cache_key(request.session_id, request.provider.supports_images,
                                                 source.entry_id, source.digest);
      auto cached = state.observation_cache.find(key);
      if (cached == state.observation_cache.end()) continue;
      for (std::size_t index = 0; index < cached->second.size(); ++index) {
        const auto& observation = cached->second[index];
        if (!observation.entry_id || observation.images.empty()) continue;
        if (index > UINT32_MAX) return fail("observation index out of range");
        AiConversationHistoryMessage replacement;
        replacement.role = "user";
        replacement.content = std::string(kOffloadedImageNote);
        replacement.entry_id = observation.entry_id;
        MIREL_TRY_ASSIGN(auto change, build_history_view_change(ChangeKind::omit_image, {message}, {replacement},
                                                                std::string("compaction_offload")));
        change.occurrence = static_cast<std::uint32_t>(index);
        MIREL_TRY_ASSIGN(change.id, history_view_change_id(change));
        if (!change_ids.insert(change.id).second) continue;
        replace_by_id(plan.reduced, replacement);
        plan.cache.push_back({key, index, replacement});
        ++plan.counters.images;
        plan.changes.push_back(std::move(change));
      }
    }
  }
  return plan;
}

}  // namespace

Result<PayloadReductionOutcome> reduce_context_payload(const ContextBudgetRequest& request,
                                                       std::vector<AiConversationHistoryMessage>& history,
                                                       std::uint64_t tokens_before, std::uint64_t token_limit,
                                                       bool body_limit_applies, std::uint64_t body_limit,
                                                       CompactionReason reason, CompletionState& state) {
  using Outcome = PayloadReductionOutcome;
  if (!state.committed || history.empty()) return Outcome::NotReduced;
  const auto tail = answered_protected_tail(history);
  if (!tail) return Outcome::NotReduced;

  auto planned = plan_reduction(request, history, *tail, state);
  if (!planned.ok()) {
    write_diagnostic_log("WARN", "AI context payload pruning skipped session=" + request.session_id +
                                     " message=" + request.message_id + " reason=planning_failed");
    return Outcome::NotReduced;
  }
  Plan& plan = *planned;
  if (plan.changes.empty()) return Outcome::NotReduced;
  const std::uint64_t decisions = plan.changes.size();

  const std::uint64_t unreduced = estimate_request_body_for_history(request, state, history).input_tokens;
  const std::uint64_t reduced = estimate_request_body_for_history(request, state, plan.reduced).input_tokens;
  if (reduced >= unreduced) return Outcome::NotReduced;
  const ContextBudgetEstimate after = estimate_history_with_usage_anchor(request, state, plan.reduced);

  report_compaction_started(state, request, reason);
  HistoryViewState view = state.committed->history_view;
  Status committed = {};
  for (auto& change : plan.changes) {
    auto recorded = record_history_view_change(view, std::move(change));
    if (!recorded.ok()) {
      committed = fail(recorded.error().message);
      break;
    }
  }
  if (committed.ok()) {
    CommittedHistoryTurn scratch = *state.committed;
    committed = load_committed_history_view(scratch, view, state.view_services);
    if (committed.ok()) {
      scratch.history_view = view;
      state.committed = std::move(scratch);
    }
  }
  if (!committed.ok()) {
    const std::string error = committed.error().message;
    push_stream_event(*state.sink, report_compaction_stage_failure(request, reason, error, state.sink->events()));
    return fail(error);
  }
  for (const auto& replacement : plan.cache) {
    auto entry = state.observation_cache.find(replacement.key);
    if (entry != state.observation_cache.end() && entry->second.size() > replacement.index)
      entry->second[replacement.index] = replacement.message;
  }

  const bool within = after.estimated_input_tokens <= token_limit &&
                      (!body_limit_applies || after.estimated_request_body_bytes <= body_limit);
  const std::string strategy = reason == CompactionReason::threshold && within ? "prune_only" : "prune_then_summary";
  const std::uint32_t revision = state.committed->history_view.revision;
  const Counters& counters = plan.counters;
  write_diagnostic_log(
      "DEBUG", "AI context payload pruning session=" + request.session_id + " message=" + request.message_id +
                   " reason=" + std::string(compaction_reason_name(reason)) + " strategy=" + strategy +
                   " prunedEntries=" + std::to_string(counters.entries) +
                   " prunedArgChars=" + std::to_string(counters.argument_chars) +
                   " prunedResultChars=" + std::to_string(counters.result_chars) +
                   " offloadedImages=" + std::to_string(counters.images) +
                   " estimatedBefore=" + std::to_string(tokens_before) +
                   " estimatedAfter=" + std::to_string(after.estimated_input_tokens) +
                   " estimatedBodyBytes=" + std::to_string(after.estimated_request_body_bytes) +
                   " tokenLimit=" + std::to_string(token_limit) +
                   " bodyLimit=" + (body_limit_applies ? std::to_string(body_limit) : std::string("none")) +
                   " revision=" + std::to_string(revision) + " decisionsAdded=" + std::to_string(decisions));
  const json summary = {{"schema", "mirel_ai_context_compaction_v2"},
                        {"strategy", "payload_pruning"},
                        {"reason", compaction_reason_name(reason)},
                        {"historyViewRevision", revision},
                        {"prunedEntries", counters.entries},
                        {"prunedArgumentChars", counters.argument_chars},
                        {"prunedResultChars", counters.result_chars},
                        {"offloadedImages", counters.images},
                        {"tokensBefore", tokens_before},
                        {"estimatedTokensAfter", after.estimated_input_tokens},
                        {"requestBodyBytesAfter", after.estimated_request_body_bytes}};
  const std::string text = "Context compaction completed: pruned " + std::to_string(counters.entries) +
                           " older tool payload entries and offloaded " + std::to_string(counters.images) +
                           " images without a summary request, estimated tokens " + std::to_string(tokens_before) +
                           " -> " + std::to_string(after.estimated_input_tokens) + " and request bytes " +
                           std::to_string(after.estimated_request_body_bytes) + ".";
  push_stream_event(*state.sink,
                    compaction_event("context_compaction_completed", request, reason, "result", true, text,
                                     json{{"name", "context_compaction"}, {"ok", true}, {"modelResult", summary}}));
  history = std::move(plan.reduced);
  return within ? Outcome::ReducedWithinLimits : Outcome::Reduced;
}

}  // namespace mirel::agent
