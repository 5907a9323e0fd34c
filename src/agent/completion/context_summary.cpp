#include "agent/completion/context_summary.h"

#include "agent/completion/context_estimate.h"
#include "agent/history/committed_history.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "agent/history/image_observations.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

constexpr std::uint64_t kSummaryHeadroom = 2048;
constexpr std::uint64_t kMinimumChunkBudget = 1024;

std::string original_prefix_message() {
  return "You are now summarizing the recorded conversation above for continuation. Do not continue its task or call "
         "tools. Output only the checkpoint text.\n\n" +
         std::string(kCheckpointInstruction);
}

std::vector<const json*> input_items(const ModelInputProjection& projection) {
  std::vector<const json*> items;
  for (const auto& segment : projection.segments)
    if (segment.kind >= ModelInputSegmentKind::message) items.push_back(&segment.value);
  return items;
}

std::string rendered_entry(const AiConversationHistoryMessage& message) {
  if (message.runtime) {
    if (const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&*message.runtime);
        result != nullptr && result->model_projection.present) {
      auto text = read_frozen_tool_result_projection(result->output, result->model_projection.value,
                                                     result->tool_call_id);
      return "[" + message.role + "]\n" +
             (text.ok() ? *text : "[invalid stored projection: " + text.error().message + "]");
    }
  }
  std::string rendered = "[" + message.role + "]\n" + message.content;
  if (!message.images.empty())
    rendered += "\n[" + std::to_string(message.images.size()) + " image attachment(s) omitted from checkpoint input]";
  return rendered;
}

// Pieces of at most `budget` estimated tokens; a piece closes before the character that would
// push it over.
std::vector<std::string> cut_to_budget(const std::string& text, std::uint64_t budget) {
  if (estimate_text_tokens(text) <= budget) return {text};
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at + std::max<std::size_t>(1, valid_utf8_sequence_length(text, at));
    if (next > text.size()) next = text.size();
    if (at > begin && estimate_text_tokens(std::string_view(text).substr(begin, next - begin)) > budget) {
      pieces.push_back(text.substr(begin, at - begin));
      begin = at;
    }
    at = next;
  }
  if (begin < text.size()) pieces.push_back(text.substr(begin));
  return pieces;
}

bool has_hosted_tools(const ContextBudgetRequest& request) {
  return request.provider_web_search ||
         (request.image_generation_allowed && request.provider.supports_image_generation &&
          request.provider.api_kind == provider::ApiKind::OpenAiResponses);
}

bool unsupported_for_prefix(const AiConversationHistoryMessage& message) {
  if (!message.images.empty()) return true;
  if (!message.runtime) return false;
  const auto& entry = *message.runtime;
  if (std::holds_alternative<AiRuntimeHistoryEntry::SubagentRequest>(entry) ||
      std::holds_alternative<AiRuntimeHistoryEntry::SubagentResult>(entry) ||
      std::holds_alternative<AiRuntimeHistoryEntry::UserChoiceRequest>(entry) ||
      std::holds_alternative<AiRuntimeHistoryEntry::UserChoiceResult>(entry))
    return true;
  if (const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&entry))
    return result->preview_observation || !result->image_observations.empty() || has_tool_image_observation(message);
  return false;
}

// The summary request's one user message, sent as it stands (as history, so the request text
// framing of a user turn does not wrap it).
AiConversationHistoryMessage summary_user_message(std::string text) {
  AiConversationHistoryMessage message;
  message.role = "user";
  message.content = std::move(text);
  return message;
}

ContextBudgetRequest summary_request(const ContextBudgetRequest& request) {
  ContextBudgetRequest summary = request;
  summary.message_id = request.message_id + "-context-summary";
  summary.request_kind = AiProviderRequestKind::context_summary;
  summary.delivery = AnswerMode::silent;
  summary.persisted_stats.reset();
  summary.explicit_compaction = false;
  return summary;
}

struct PrefixChoice {
  std::optional<std::string> fallback;  // set when `original_prefix` cannot be used
  json body;
  std::uint64_t anchor_tokens = 0;
};

PrefixChoice choose_strategy(const ContextBudgetRequest& request,
                             const std::vector<AiConversationHistoryMessage>& history, std::size_t count,
                             std::uint64_t output_cap, CompletionState& state) {
  const auto fallback = [](std::string reason) { return PrefixChoice{std::move(reason), json(), 0}; };
  const auto& provider = request.provider;
  const auto target = prefix_reuse_target(provider, request.services.prefix_reuse_base_url);
  if (!target) return fallback("UncertifiedToolSuppression");
  const auto& anchor = state.sink->usage_anchor();
  if (!anchor) return fallback("MissingSentPrefix");
  if (normalized_endpoint_url(provider.base_url) != target->endpoint || target->model != provider.model)
    return fallback("UncertifiedToolSuppression");
  if (has_hosted_tools(request)) return fallback("HostedTools");
  for (std::size_t i = 0; i < count; ++i)
    if (unsupported_for_prefix(history[i])) return fallback("UnsupportedHistory");
  if (!history_prefix_is_closed(history, count)) return fallback("UnsafeHistoryBoundary");

  std::vector<AiConversationHistoryMessage> prefix(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(count));
  prefix.push_back(summary_user_message(original_prefix_message()));
  ContextBudgetRequest summary = summary_request(request);
  summary.user_text.clear();
  summary.extra_input.clear();
  summary.images.clear();
  CompletionState scratch;
  scratch.sink = state.sink;
  ProviderCallInput input = provider_call_input(summary, scratch, prefix);
  input.request_kind = AiProviderRequestKind::main_trajectory;  // the body as the round built it
  ProviderCallBody built = build_provider_call_body(input);
  json& body = built.body;
  if (body.is_object() && body.contains("tool_choice") && body["tool_choice"] != "auto")
    return fallback("UnsupportedToolChoice");
  const ModelInputProjection projection = project_model_input(provider.api_kind, body, built.capability_profile_fingerprint);
  const auto items = input_items(projection);
  const std::size_t recorded = anchor->segment_fingerprints.size();
  if (items.size() < recorded || usage_anchor_misses_prefix(*anchor, provider, request.session_id, body, items, recorded))
    return fallback("PrefixMismatch");
  const std::uint64_t anchor_tokens = estimate_anchor_input_tokens(anchor, projection.estimated_input_tokens, items, recorded);
  if (saturating_add(saturating_add(anchor_tokens, output_cap), kSummaryHeadroom) > provider.context_token_limit)
    return fallback("InsufficientBudget");

  const bool tools_sent = body.is_object() && body.contains("tools") && body["tools"].is_array() && !body["tools"].empty();
  if (tools_sent && !body.contains("tool_choice")) {
    body["tool_choice"] = provider.api_kind == provider::ApiKind::AnthropicMessages ? json{{"type", "none"}} : json("none");
  }
  body[provider.api_kind == provider::ApiKind::OpenAiResponses ? "max_output_tokens" : "max_tokens"] = output_cap;
  return PrefixChoice{std::nullopt, std::move(body), anchor_tokens};
}

Result<std::string> run_summary_call(const ContextBudgetRequest& summary, CompletionState& state,
                                     std::optional<json> override_body,
                                     const std::vector<AiConversationHistoryMessage>& messages) {
  CompletionState scratch;
  scratch.sink = state.sink;
  scratch.summary_override = std::move(override_body);
  ProviderCallInput input = provider_call_input(summary, scratch, messages);
  MIREL_TRY_ASSIGN(auto outcome, run_provider_call(input));
  std::string text;
  for (const auto& chunk : outcome.answer_chunks) text += chunk;
  const bool action = outcome.tool_calls || outcome.subagent_delegation || outcome.user_choice ||
                      outcome.native_call_error ||
                      (summary.services.detect_text_tool_protocol && summary.services.detect_text_tool_protocol(text));
  if (action) return fail("Agent context compaction failed: summary returned an internal action; no action was executed.");
  return std::string(trim_unicode_whitespace(text));
}

}  // namespace

bool usage_anchor_misses_prefix(const ProviderUsageAnchor& anchor, const provider::ResolvedProviderConfig& provider,
                                std::string_view session_id, const json& body, const std::vector<const json*>& items,
                                std::size_t count) {
  if (anchor.input_tokens == 0) return true;
  if (anchor.prefix_text != sent_summary_prefix_record(provider, session_id, body)) return true;
  if (anchor.segment_fingerprints.size() < count || items.size() < count) return true;
  for (std::size_t i = 0; i < count; ++i)
    if (json_values_fingerprint({items[i]}) != anchor.segment_fingerprints[i]) return true;
  return false;
}

std::uint64_t estimate_anchor_input_tokens(const std::optional<ProviderUsageAnchor>& anchor, std::uint64_t fallback,
                                           const std::vector<const json*>& items, std::size_t start) {
  if (!anchor) return fallback;
  std::uint64_t total = anchor->input_tokens;
  for (std::size_t i = start; i < items.size(); ++i) total = saturating_add(total, estimate_json_tokens(*items[i], false));
  return total;
}

Result<std::string> summarize_context_prefix(const ContextBudgetRequest& request,
                                             const std::vector<AiConversationHistoryMessage>& history,
                                             std::size_t count, CompletionState& state) {
  if (count == 0) return fail("Agent context compaction failed: no older history is available to summarize.");
  const std::uint64_t output_cap = request_budget_numbers(request).summary_allowance;
  PrefixChoice choice = choose_strategy(request, history, count, output_cap, state);
  ContextBudgetRequest summary = summary_request(request);
  if (!choice.fallback) {
    std::string tool_choice = "none";
    if (auto it = choice.body.find("tool_choice"); it != choice.body.end()) tool_choice = ::mirel::json::write_compact(*it);
    write_diagnostic_log("DEBUG", "AI context summary strategy=original_prefix entries=" + std::to_string(count) +
                                      " outputTokens=" + std::to_string(output_cap) + " verifiedSentPrefix=true" +
                                      " anchorInputTokens=" + std::to_string(choice.anchor_tokens) +
                                      " toolChoice=" + tool_choice);
    MIREL_TRY_ASSIGN(std::string text, run_summary_call(summary, state, std::move(choice.body), {}));
    if (text.empty()) return fail("Agent context compaction failed: empty original-prefix summary.");
    return text;
  }

  write_diagnostic_log("DEBUG", "AI context summary strategy=legacy_chunks reason=" + *choice.fallback +
                                    " entries=" + std::to_string(count));
  summary.user_text.clear();
  summary.provider.reasoning_effort = "low";
  summary.provider.max_output_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(output_cap, UINT32_MAX));
  summary.system_prompt = std::string(kSummarySystemPrompt);
  summary.tools = provider::RequestTools{};
  summary.plugin_tools.clear();
  summary.images.clear();
  summary.extra_input.clear();
  summary.provider_web_search = false;
  summary.image_generation_allowed = false;
  const std::uint64_t window = request.provider.context_token_limit;
  const std::uint64_t budget =
      std::max(saturating_sub(saturating_sub(window, saturating_add(output_cap, output_cap)), kSummaryHeadroom),
               kMinimumChunkBudget);

  std::vector<std::string> chunks;
  std::string current;
  std::uint64_t current_tokens = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::string& piece : cut_to_budget(rendered_entry(history[i]), budget)) {
      const std::uint64_t tokens = estimate_text_tokens(piece);
      if (!current.empty() && saturating_add(saturating_add(current_tokens, 2), tokens) > budget) {
        chunks.push_back(std::move(current));
        current.clear();
        current_tokens = 0;
      }
      if (!current.empty()) {
        current += "\n\n";
        current_tokens = saturating_add(current_tokens, 2);
      }
      current += piece;
      current_tokens = saturating_add(current_tokens, tokens);
    }
  }
  if (!trim_unicode_whitespace(current).empty()) chunks.push_back(std::move(current));
  if (chunks.empty())
    return fail("Agent context compaction failed: no context-visible history is available to summarize.");

  const std::uint64_t input_limit = request.provider.api_kind == provider::ApiKind::AnthropicMessages
                                        ? saturating_sub(window, output_cap)
                                        : window;
  std::optional<std::string> previous;
  const std::string total = std::to_string(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (request.cancellation.is_cancelled()) return fail(std::string(kGenerationCancelledText));
    const std::vector<AiConversationHistoryMessage> messages{summary_user_message(
        previous ? "<new-conversation>\n" + chunks[i] + "\n</new-conversation>\n\n<previous-summary>\n" + *previous +
                       "\n</previous-summary>\n\n" + std::string(kUpdateInstruction)
                 : "<conversation>\n" + chunks[i] + "\n</conversation>\n\n" + std::string(kCheckpointInstruction))};
    CompletionState scratch;
    scratch.sink = state.sink;
    if (estimate_request_body_for_history(summary, scratch, messages).input_tokens > input_limit)
      return fail(std::string(kPostSummaryBudgetError));
    auto reply = run_summary_call(summary, state, std::nullopt, messages);
    const std::string position = std::to_string(i + 1) + "/" + total;
    if (!reply.ok()) {
      return fail("Agent context compaction failed: summarization chunk " + position + " failed: " +
                  reply.error().message);
    }
    if (reply->empty())
      return fail("Agent context compaction failed: summarization chunk " + position + " returned an empty checkpoint.");
    previous = std::move(*reply);
  }
  return *previous;
}

Result<ContextCompactionResult> run_summary_compaction(const ContextBudgetRequest& request,
                                                       const std::vector<AiConversationHistoryMessage>& history,
                                                       const ContextCompactionPlan& plan, CompletionState& state) {
  if (request.cancellation.is_cancelled()) return fail(std::string(kGenerationCancelledText));
  const std::uint64_t before = estimate_request_body_for_history(request, state, history).input_tokens;
  const std::size_t split = std::min(plan.split_index, history.size());
  std::string boundary_key;
  std::optional<std::string> boundary_id;
  if (split == history.size()) {
    boundary_key = "closed-prefix:" + plan.selection_identity;
  } else if (history[split].entry_id) {
    boundary_key = *history[split].entry_id;
    boundary_id = history[split].entry_id;
  } else {
    boundary_key = history_entry_identity(history[split]);
  }
  MIREL_TRY_ASSIGN(std::string text, summarize_context_prefix(request, history, split, state));

  ContextCompactionResult result;
  result.checkpoint_message = context_checkpoint_message(text, boundary_key, std::nullopt);
  result.compacted_history = compaction_replacement_messages(plan.anchor_message, result.checkpoint_message);
  result.compacted_history.insert(result.compacted_history.end(), history.begin() + static_cast<std::ptrdiff_t>(split),
                                  history.end());
  const std::uint64_t after = estimate_request_body_for_history(request, state, result.compacted_history).input_tokens;
  if (after >= before) return fail(std::string(kSummaryNoReductionError));
  result.summary = std::move(text);
  if (split < history.size()) result.first_kept_entry_id = history[split].entry_id;
  result.plan = plan;
  result.tokens_before = before;
  result.estimated_tokens_after = after;
  result.summarized_entries = split;
  for (std::size_t i = 0; i < split; ++i) {
    std::uint64_t bytes = history[i].content.size();
    if (history[i].runtime)
      bytes = saturating_add(bytes, ::mirel::json::write_compact(serialize_runtime_history_entry(*history[i].runtime)).size());
    result.summarized_bytes = saturating_add(result.summarized_bytes, bytes);
  }
  (void)boundary_id;
  return result;
}

}  // namespace mirel::agent
