#include "agent/model_round/model_round_commit.h"

#include <utility>

#include "agent/history/committed_history.h"
#include "agent/history/historical_tool_batch.h"
#include "agent/history/history_recovery.h"
#include "agent/history/history_view_projection.h"
#include "agent/provider_rejections/provider_rejections.h"
#include "agent/web_search/search_results_text.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/canonical.h"

namespace mirel::agent {
namespace {

using Messages = std::vector<AiConversationHistoryMessage>;

constexpr std::string_view kImageInputRefusedEnglish =
    "The selected model does not have image input enabled, so it cannot analyze this image. Switch to an "
    "image-capable model or ask the Agent to continue with curve values, text, or other non-image data.";
constexpr std::string_view kImageInputRefusedChinese =
    "当前所选模型未启用图片输入，无法分析本次图片。请切换到支持图片输入的模型后重试，或让 Agent "
    "改用曲线数值、文本等非图片数据继续分析。";
constexpr std::string_view kBrokerFallbackNoticeEnglish =
    "Provider did not return usable search results, so Mirel AI switched to server-assisted web search";
constexpr std::string_view kBrokerFallbackNoticeChinese = "Provider 未返回可用搜索结果，已切换到 Mirel AI 服务端搜索";
constexpr std::string_view kNoWebResultsEnglish =
    "This turn did not receive usable web search results, so online verification cannot be completed.";
constexpr std::string_view kReminderSuffix =
    "\n\nDo not answer that you support web search, can search, or will search next. Execute the provider-hosted "
    "web search now in this same response and return the findings directly. If no usable web-search result is "
    "returned to you, answer exactly: 本轮没有收到可用联网搜索结果，无法完成在线确认。";
constexpr std::string_view kLegacyCompactionEvent = "context_compaction_completed";
constexpr std::string_view kLegacyCompactionSchema = "mirel_ai_context_compaction_v1";
constexpr std::string_view kUnavailableResultCode = "HISTORICAL_RESULT_UNAVAILABLE";

bool has_runtime_kind_result(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return false;
  return std::holds_alternative<runtime_entry::WorkspaceToolResult>(*message.runtime) ||
         std::holds_alternative<runtime_entry::SubagentResult>(*message.runtime) ||
         std::holds_alternative<runtime_entry::UserChoiceResult>(*message.runtime);
}

const runtime_entry::WorkspaceToolResult* tool_result_of(const AiConversationHistoryMessage& message) {
  return message.runtime ? std::get_if<runtime_entry::WorkspaceToolResult>(&*message.runtime) : nullptr;
}

// The same entry: the same `entryId`, or both without one.
bool same_entry(const AiConversationHistoryMessage& a, const AiConversationHistoryMessage& b) {
  return a.entry_id == b.entry_id;
}

std::optional<std::size_t> position_of(const Messages& messages, const AiConversationHistoryMessage& entry) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (same_entry(messages[i], entry)) return i;
  }
  return std::nullopt;
}

// Puts the pending provider input's messages into the working history after the committed message
// that precedes them; entries the history holds, or the committed messages lack, stay out.
void insert_pending_entries(Messages& history, const ModelRoundTurn& turn) {
  const std::optional<PendingProviderInput>& pending = turn.committed.pending_input;
  if (!pending) return;
  const Messages& committed = turn.committed.committed_messages;
  for (const auto& [anchor, entry] : pending->entries) {
    if (position_of(history, entry)) continue;
    std::optional<std::size_t> at = position_of(committed, entry);
    if (!at) continue;
    std::size_t insert_at = 0;
    for (std::size_t c = *at; c-- > 0;) {
      if (auto held = position_of(history, committed[c])) {
        insert_at = *held + 1;
        break;
      }
    }
    history.insert(history.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  }
}

bool reports_unavailable_result(const AiConversationHistoryMessage& message) {
  const runtime_entry::WorkspaceToolResult* result = tool_result_of(message);
  if (!result || !result->output.is_object()) return false;
  auto results = result->output.find("toolResults");
  if (results == result->output.end() || !results->is_array() || results->empty()) return false;
  const json::Value& first = (*results)[0];
  if (!first.is_object()) return false;
  auto inner = first.find("result");
  if (inner == first.end() || !inner->is_object()) return false;
  auto code = inner->find("errorCode");
  return code != inner->end() && code->is_string() && code->get_ref<const std::string&>() == kUnavailableResultCode;
}

ChangeKind verified_batch_kind(const Messages& verified) {
  if (verified.size() == 1 && !verified[0].runtime) return ChangeKind::quarantine_batch;
  for (const AiConversationHistoryMessage& message : verified) {
    if (reports_unavailable_result(message)) return ChangeKind::unavailable_result;
  }
  return ChangeKind::restore_projection;
}

// Recovers and verifies the tool batches of the projection; changes are recorded in `view`.
Result<Messages> verify_projected_batches(const Messages& projection, const json::Value& document,
                                          HistoryViewState& view, bool no_other_generation,
                                          const ModelRoundInput& input, const ModelRoundServices& services) {
  Messages output;
  for (std::size_t i = 0; i < projection.size();) {
    std::size_t end = i + 1;
    if (!requested_call_identities(projection[i]).empty()) {
      while (end < projection.size() && tool_result_of(projection[end])) ++end;
    }
    Messages batch(projection.begin() + static_cast<std::ptrdiff_t>(i),
                   projection.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;

    Messages recovered = batch;
    if (services.recover_tool_batch) {
      MIREL_TRY_ASSIGN(auto replacement,
                       services.recover_tool_batch(batch, document, input.request.message_id, no_other_generation));
      if (replacement) {
        MIREL_TRY(record_history_view_change(view, replacement->change));
        recovered = std::move(replacement->messages);
      }
    }
    MIREL_TRY_ASSIGN(VerifiedHistory verified, verify_historical_tool_batch(recovered));
    if (verified.rebuilt_or_isolated != 0) {
      ChangeKind kind = verified_batch_kind(verified.messages);
      MIREL_TRY_ASSIGN(HistoryViewChange change, build_history_view_change(kind, recovered, verified.messages));
      if (kind == ChangeKind::unavailable_result) {
        std::vector<WorkspaceToolCall> kept;
        for (const WorkspaceToolCall& call : change.uncertain_actions) {
          if (has_unavailable_historical_result(verified.messages, call)) kept.push_back(call);
        }
        change.uncertain_actions = std::move(kept);
        MIREL_TRY_ASSIGN(change.id, history_view_change_id(change));
      }
      MIREL_TRY(record_history_view_change(view, std::move(change)));
    }
    for (AiConversationHistoryMessage& message : verified.messages) output.push_back(std::move(message));
  }
  return output;
}

// The `modelResult` of the last completed context compaction recorded in the session document.
const json::Value* last_legacy_compaction(const json::Value& document) {
  const json::Value* found = nullptr;
  if (!document.is_object()) return nullptr;
  auto messages = document.find("messages");
  if (messages == document.end() || !messages->is_array()) return nullptr;
  for (const json::Value& message : *messages) {
    if (!message.is_object()) continue;
    auto events = message.find("toolEvents");
    if (events == message.end() || !events->is_array()) continue;
    for (const json::Value& event : *events) {
      if (!event.is_object()) continue;
      auto type = event.find("eventType");
      if (type == event.end() || !type->is_string() || type->get_ref<const std::string&>() != kLegacyCompactionEvent) {
        continue;
      }
      auto result = event.find("modelResult");
      found = result == event.end() ? nullptr : &*result;
    }
  }
  return found;
}

std::optional<std::string> string_member(const json::Value& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// Imports the summary of a context compaction made before history views existed, once.
Status import_legacy_compaction(const Messages& output, const json::Value& document, HistoryViewState& view,
                                const ModelRoundServices& services) {
  if (output.empty()) return {};
  const json::Value* model_result = last_legacy_compaction(document);
  if (!model_result || !model_result->is_object() || string_member(*model_result, "schema") != kLegacyCompactionSchema) {
    return {};
  }
  MIREL_TRY_ASSIGN(auto digest, json::canonical_json_sha256(*model_result));
  std::string checkpoint_id = digest_hex(digest);
  for (const HistoryViewChange& change : view.changes) {
    if (change.legacy_checkpoint_id == checkpoint_id) return {};
    if (change.kind == ChangeKind::compact && !change.legacy_checkpoint_id) return {};
  }

  std::optional<std::string> first_kept = string_member(*model_result, "firstKeptEntryId");
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i].entry_id == first_kept) matches.push_back(i);
  }
  std::optional<std::string> summary = string_member(*model_result, "summary");
  std::optional<HistoryViewChange> change;
  if (matches.size() == 1 && matches[0] > 0 && summary && !trim_unicode_whitespace(*summary).empty() &&
      !has_runtime_kind_result(output[matches[0]])) {
    std::size_t kept = matches[0];
    Messages prefix(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(kept));
    if (services.history_prefix_is_closed && services.history_prefix_is_closed(prefix)) {
      const AiConversationHistoryMessage& kept_message = output[kept];
      AiConversationHistoryMessage checkpoint =
          context_checkpoint_message(*summary, history_entry_identity(kept_message), kept_message.entry_id);
      Messages replacement{std::move(checkpoint)};
      MIREL_TRY_ASSIGN(change, build_history_view_change(ChangeKind::compact, prefix, std::move(replacement)));
    }
  }
  if (!change) {
    Messages first{output.front()};
    MIREL_TRY_ASSIGN(change, build_history_view_change(ChangeKind::legacy_checkpoint_ignored, first, Messages()));
  }
  MIREL_TRY(set_change_legacy_checkpoint(*change, std::move(checkpoint_id)));
  MIREL_TRY(record_history_view_change(view, std::move(*change)));
  return {};
}

void push_recovery_notice(ModelRoundTurn& turn, const ModelRoundInput& input) {
  AiAgentStreamEvent event = turn_event("meta", input.request.session_id, input.request.message_id, std::nullopt);
  event.text = std::string(kHistoryRecoveredNotice);
  push_stream_event(*turn.sink, std::move(event));
}

Result<Messages> committed_round_history(ModelRoundTurn& turn, const ModelRoundInput& input,
                                         const ModelRoundServices& services) {
  const CommittedHistoryTurn& committed = turn.committed;
  bool no_other_generation = false;
  if (turn.check_generation_registry && services.registry) {
    no_other_generation =
        !services.registry->generation_is_registered(*committed.store_workspace_key, input.request.session_id, input.request.generation);
  }
  const json::Value document = committed.session_document;
  std::optional<std::string> user_entry_id;
  if (committed.pending_input && committed.pending_input->user_message_id) {
    user_entry_id = "message:" + *committed.pending_input->user_message_id + ":user";
  }
  HistoryViewState view = committed.history_view;
  Messages history = input.request.history;
  insert_pending_entries(history, turn);

  MIREL_TRY_ASSIGN(Messages projection, committed_history_projection(view, history, document, user_entry_id));
  MIREL_TRY_ASSIGN(Messages output,
                   verify_projected_batches(projection, document, view, no_other_generation, input, services));
  MIREL_TRY(import_legacy_compaction(output, document, view, services));
  MIREL_TRY_ASSIGN(Messages reprojected, committed_history_projection(view, history, document, user_entry_id));
  MIREL_TRY_ASSIGN(Messages recovered,
                   recover_historical_tool_results(services.images, reprojected, input.request.session_id,
                                                   input.request.provider.supports_images, turn.observations.cache, document,
                                                   view));

  const bool view_changed = view.revision != committed.history_view.revision;
  turn.committed.committed_messages = std::move(history);
  MIREL_TRY(load_committed_history_view(turn.committed, view, services.view_commit));
  if (view_changed && !turn.observations.notice_emitted) {
    turn.observations.notice_emitted = true;
    push_recovery_notice(turn, input);
  }
  return recovered;
}

bool carries_images(const ModelRoundInput& input, const Messages& history) {
  if (!input.request.images.empty()) return true;
  for (const AiConversationHistoryMessage& message : history) {
    if (!message.images.empty()) return true;
  }
  return false;
}

// Where the round's web search goes, decided once per round.
struct SearchRoute {
  WebSearchBrokerSettings broker;
  bool broker_applies = false;
  bool direct_broker = false;
  bool provider_web_search = false;
};

SearchRoute route_web_search(const ModelRoundInput& input, WebSearchBrokerSettings broker) {
  const provider::ResolvedProviderConfig& provider = input.request.provider;
  SearchRoute route;
  const bool usable = broker.enabled;
  const bool reachable = usable || broker.login_required;
  const WebSearchFallbackMode mode = broker.fallback_mode;
  const bool fallback_on = mode != WebSearchFallbackMode::never;
  const bool always = mode == WebSearchFallbackMode::always_for_web_search_requests;
  const bool chat_api = provider.api_kind == provider::ApiKind::OpenAiChat;
  route.broker_applies = web_search_fallback_allowed(input.web_search_mode, broker, input.search_text);
  if (input.may_search && input.web_search_mode == WebSearchMode::on) {
    route.direct_broker = usable && fallback_on && (always || chat_api || !provider.web_search);
  } else if (input.may_search && input.web_search_mode == WebSearchMode::automatic) {
    route.direct_broker = reachable && asks_for_web_search(input.search_text) && fallback_on &&
                          (always || (chat_api && usable) || !provider.web_search);
  }
  route.provider_web_search = input.may_search && input.web_search_mode != WebSearchMode::off && provider.web_search &&
                              !(chat_api && usable && fallback_on);
  route.broker = std::move(broker);
  return route;
}

class RoundRunner {
 public:
  RoundRunner(ModelRoundTurn& turn, const ModelRoundInput& input, const ModelRoundServices& services, Messages history,
              SearchRoute route)
      : turn_(turn), input_(input), services_(services), history_(std::move(history)), route_(std::move(route)) {
    main_ = base_request();
  }

  Result<ProviderCallOutcome> run() {
    if (route_.direct_broker) return broker(std::nullopt, input_.request.explicit_compaction);
    auto outcome = complete(main_);
    if (!outcome) {
      const std::string error = outcome.error().message;
      if (check(services_.completion.checks.image_input_unsupported, error)) {
        write_diagnostic_log("WARN", "AI Provider rejected image input session=" + input_.request.session_id +
                                         " message=" + input_.request.message_id + " api=" +
                                         std::string(provider::api_kind_pascal_name(input_.request.provider.api_kind)) +
                                         " model=" + input_.request.provider.model +
                                         " reason=provider_image_input_unsupported");
        return verify(image_input_unavailable_outcome(input_.request.english, true));
      }
      if (input_.may_search && route_.broker_applies && needs_fallback(route_.provider_web_search, error)) {
        return broker(fallback_notice(), false);
      }
      if (!main_.tools.tool_choice || !check(services_.completion.checks.native_tools_unsupported, error)) return outcome;
      write_diagnostic_log("DEBUG", "Provider native workspace tool request unavailable session=" +
                                        input_.request.session_id + " message=" + input_.request.message_id + " error=" + error);
      BudgetCompletionRequest without_tools = main_;
      without_tools.tools = CompletionToolOffer::none();
      without_tools.explicit_compaction = false;
      outcome = complete(without_tools);
      if (!outcome) return outcome;
    }
    return verify(std::move(*outcome));
  }

 private:
  BudgetCompletionRequest base_request() const {
    BudgetCompletionRequest request = input_.request;
    request.history = history_;
    request.delivery = route_.provider_web_search ? AnswerMode::silent : input_.request.delivery;
    request.provider_web_search = route_.provider_web_search;
    if (route_.broker.enabled && !input_.request.tools.web_search_allowed) {
      switch (route_.broker.fallback_mode) {
        case WebSearchFallbackMode::never: request.tools.web_search_allowed = false; break;
        case WebSearchFallbackMode::when_provider_search_unavailable:
          request.tools.web_search_allowed = !route_.provider_web_search;
          break;
        case WebSearchFallbackMode::always_for_web_search_requests: request.tools.web_search_allowed = true; break;
      }
    }
    return request;
  }

  static bool check(const std::function<bool(std::string_view)>& test, std::string_view error) {
    return test && test(error);
  }
  bool needs_fallback(bool broad, std::string_view error) const {
    return services_.completion.checks.needs_web_search_fallback && services_.completion.checks.needs_web_search_fallback(broad, error);
  }
  std::string fallback_notice() const {
    return std::string(input_.request.english ? kBrokerFallbackNoticeEnglish : kBrokerFallbackNoticeChinese);
  }
  bool cancelled() const { return !check_generation_cancelled(input_.request.generation).ok(); }

  Result<ProviderCallOutcome> complete(const BudgetCompletionRequest& request) {
    return services_.completion.complete_within_context_budget(turn_, request);
  }

  Result<ProviderCallOutcome> broker(std::optional<std::string> notice, bool explicit_compaction) {
    WebSearchCompletionInput search{main_, input_.search_text, std::move(notice)};
    search.round.explicit_compaction = explicit_compaction;
    return complete_with_web_search(turn_, search, services_.completion);
  }

  // A completed outcome: answers that were to search the web must bring links.
  Result<ProviderCallOutcome> verify(ProviderCallOutcome outcome) {
    if (cancelled()) return fail(std::string(kGenerationCancelled));
    const bool plain = is_plain_answer(outcome);
    if (plain && services_.generation_has_pending_guidance &&
        services_.generation_has_pending_guidance(input_.request.workspace_key, input_.request.session_id, input_.request.message_id)) {
      return outcome;
    }
    if (!plain || !route_.provider_web_search) return outcome;
    std::string text = outcome_answer_text(outcome);
    bool lacks_links = answer_lacks_web_evidence(input_.web_search_mode, text);
    if (lacks_links && route_.broker_applies) return broker(fallback_notice(), false);
    if (lacks_links || answer_defers_web_search(text)) return reminder_retry();
    return outcome;
  }

  BudgetCompletionRequest reminder_request() const {
    BudgetCompletionRequest request = main_;
    request.user_text = input_.search_text + std::string(kReminderSuffix);
    request.delivery = AnswerMode::silent;
    request.provider_web_search = true;
    request.request_kind = AiProviderRequestKind::web_search_fallback;
    request.tools.image_generation_allowed = false;
    request.explicit_compaction = false;
    return request;
  }

  Result<ProviderCallOutcome> reminder_retry() {
    BudgetCompletionRequest request = reminder_request();
    auto outcome = complete(request);
    if (!outcome) {
      const std::string error = outcome.error().message;
      if (route_.broker_applies && needs_fallback(true, error)) return broker(fallback_notice(), false);
      if (!request.tools.tool_choice || !check(services_.completion.checks.native_tools_unsupported, error)) return outcome;
      write_diagnostic_log("DEBUG", "Provider native workspace tool retry unavailable session=" + input_.request.session_id +
                                        " message=" + input_.request.message_id + " error=" + error);
      request.tools = CompletionToolOffer::none();
      outcome = complete(request);
      if (!outcome) return outcome;
    }
    if (cancelled()) return fail(std::string(kGenerationCancelled));
    if (!is_plain_answer(*outcome)) return outcome;
    std::string text = outcome_answer_text(*outcome);
    if (answer_defers_web_search(text) || answer_lacks_web_evidence(input_.web_search_mode, text)) {
      if (route_.broker_applies) return broker(fallback_notice(), false);
      return text_only_outcome(std::string(input_.request.english ? kNoWebResultsEnglish : kNoWebResultsText));
    }
    return outcome;
  }

  ModelRoundTurn& turn_;
  const ModelRoundInput& input_;
  const ModelRoundServices& services_;
  Messages history_;
  SearchRoute route_;
  BudgetCompletionRequest main_;
};

}  // namespace

ProviderCallOutcome image_input_unavailable_outcome(bool english, bool rejected_by_provider) {
  if (rejected_by_provider) return text_only_outcome(provider_image_rejection_text(english));
  return text_only_outcome(std::string(english ? kImageInputRefusedEnglish : kImageInputRefusedChinese));
}

Result<Messages> prepare_round_history(ModelRoundTurn& turn, const ModelRoundInput& input,
                                       const ModelRoundServices& services) {
  if (turn.committed.store_workspace_key) return committed_round_history(turn, input, services);
  turn.observations.push_notice = [&turn, &input](std::string_view) { push_recovery_notice(turn, input); };
  auto recovered = recover_historical_observations(services.images, input.request.history, input.request.session_id,
                                                   input.request.message_id, input.request.provider.supports_images,
                                                   turn.observations);
  turn.observations.push_notice = nullptr;
  return recovered;
}

Result<ProviderCallOutcome> commit_model_round(ModelRoundTurn& turn, const ModelRoundInput& input,
                                               const ModelRoundServices& services) {
  MIREL_TRY_ASSIGN(Messages history, prepare_round_history(turn, input, services));
  if (carries_images(input, history) && !input.request.provider.supports_images) {
    write_diagnostic_log("WARN", "AI image input blocked before Provider request session=" + input.request.session_id +
                                     " message=" + input.request.message_id + " model=" + input.request.provider.model +
                                     " reason=model_capability_disabled");
    return image_input_unavailable_outcome(input.request.english, false);
  }
  MIREL_TRY_ASSIGN(WebSearchBrokerSettings broker, resolve_round_web_search_broker(input.request.provider.web_search_broker));
  RoundRunner runner(turn, input, services, std::move(history), route_web_search(input, std::move(broker)));
  return runner.run();
}

}  // namespace mirel::agent
