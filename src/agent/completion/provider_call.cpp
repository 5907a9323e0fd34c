#include "agent/completion/provider_call.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "agent/completion/model_input.h"
#include "agent/completion/request_identity.h"
#include "agent/completion/tool_definition_probe.h"
#include "agent/provider/endpoints/provider_endpoints.h"
#include "agent/provider/stream_parsing/native_tool_calls.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "agent/provider/stream_parsing/stream_failures.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;

constexpr std::string_view kUnregisteredToolCall =
    "Provider returned a provider-native tool call when no tools were registered for this request";

bool is_main_or_recovery(AiProviderRequestKind kind) {
  return kind == AiProviderRequestKind::main_trajectory || kind == AiProviderRequestKind::tool_recovery;
}

std::string request_kind_name(AiProviderRequestKind kind) {
  return ::mirel::json::encode(kind).get<std::string>();
}

std::string optional_count(const std::optional<std::size_t>& value) {
  return value ? std::to_string(*value) : "unavailable";
}

std::string ratio(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  return buffer;
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// The first check of a call: every stored tool-result projection in the
// history still describes its full result; nothing is sent otherwise.
Status check_frozen_projections(const provider::RequestConversation& conversation) {
  for (const auto& message : conversation.history) {
    if (!message.runtime) continue;
    const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&*message.runtime);
    if (result == nullptr || !result->model_projection.present) continue;
    auto verified = read_frozen_tool_result_projection(result->output, result->model_projection.value,
                                                       result->tool_call_id);
    if (!verified.ok()) return fail(verified.error().message);
  }
  return {};
}

std::size_t rounds_with_usage(const AiTurnEventSink& sink) {
  std::size_t count = 0;
  for (const auto& event : sink.events())
    if (event.input_token_stats) ++count;
  return count;
}

// Markup may stay in the answer when the user asks about the tool protocol
// text; with no user text, the last plain user message of the history asks.
bool markup_allowed(const ProviderCallInput& input) {
  if (!input.services.asks_for_tool_protocol_text) return false;
  if (!input.user_text.empty() || input.conversation.history.empty()) {
    return input.services.asks_for_tool_protocol_text(input.user_text);
  }
  for (auto it = input.conversation.history.rbegin(); it != input.conversation.history.rend(); ++it) {
    if (it->role == "user" && !it->runtime) return input.services.asks_for_tool_protocol_text(it->content);
  }
  return false;
}

std::string tool_mode_text(const std::optional<provider::ToolChoiceMode>& mode) {
  if (!mode) return "None";
  switch (*mode) {
    case provider::ToolChoiceMode::Auto: return "Some(Auto)";
    case provider::ToolChoiceMode::Required: return "Some(Required)";
    case provider::ToolChoiceMode::WebSearch: return "Some(RequiredWebSearch)";
  }
  return "None";
}

std::string scope_text(const std::optional<provider::WorkspaceToolScope>& scope) {
  if (!scope) return "None";
  return "Some(" + std::string(provider::workspace_tool_scope_name(*scope)) + ")";
}

// The call's streamed text, with the user's guidance polled while the stream waits.
class GuidedConsumer final : public provider::StreamConsumer {
 public:
  GuidedConsumer(AiStreamedTextState& text, std::function<bool()> guidance)
      : text_(text), guidance_(std::move(guidance)) {}
  Update update(provider::StreamSignalKind kind, std::string_view text) override { return text_.update(kind, text); }
  bool guidance_interrupted() override { return guidance_ && guidance_(); }

 private:
  AiStreamedTextState& text_;
  std::function<bool()> guidance_;
};

// The images of the response: completed ones, then the last preview of each
// call that has none when the response completed; an error when the response
// carried images and none could be kept.
Status save_response_images(const provider::ProviderResponse& response, const ProviderCallInput& input,
                            std::vector<GeneratedImageAsset>& images) {
  const SaveGeneratedImageAsset& save = input.services.save_generated_image;
  if (!save) return {};
  auto finals = materialize_generated_images(response.body, input.session_id, input.message_id, images, save);
  if (!finals.ok()) return fail(finals.error().message);
  images.insert(images.end(), finals->begin(), finals->end());
  if (provider::response_text_has_completed_response(response.body)) {
    auto partials = finalize_partial_generated_images(response.body, input.session_id, input.message_id, images, save);
    if (!partials.ok()) return fail(partials.error().message);
    images.insert(images.end(), partials->begin(), partials->end());
  }
  if (!images.empty()) return {};
  const auto outputs = provider::parse_responses_output_items(response.body);
  const auto previews = provider::parse_responses_partial_image_event(response.body);
  const std::size_t payloads = (outputs.ok() ? outputs->size() : 0) + (previews.ok() ? previews->size() : 0);
  if (payloads == 0) return {};
  return fail("Provider completed image generation, but none of the " + std::to_string(payloads) +
              " received image payloads could be saved as a valid PNG, JPEG, or WebP image");
}

struct Attempt {
  Result<ProviderCallOutcome> result;
  bool reasoning_only = false;
};

Attempt prepare_and_send_provider_call(const ProviderCallInput& input) {
  const auto failed = [](std::string text) { return Attempt{fail(std::move(text)), false}; };
  AiTurnEventSink& sink = *input.sink;
  const auto& provider = input.provider;
  const ApiKind api = provider.api_kind;
  if (input.cancellation.is_cancelled()) return failed(std::string(provider::kGenerationCancelled));

  auto endpoints = provider::provider_endpoint_urls(provider.base_url);
  if (!endpoints.ok()) return failed(endpoints.error().message);
  const std::string endpoint_url = endpoints->for_api(api);

  auto [body, capability_fingerprint, image_generation] = build_provider_call_body(input);
  const auto tool_entries = body.is_object() && body.contains("tools") && body["tools"].is_array() ? body["tools"].size() : 0;
  write_diagnostic_log("DEBUG", "AI native tool request session=" + input.session_id + " message=" + input.message_id +
                                    " registeredToolCount=" + std::to_string(tool_entries) +
                                    " toolMode=" + tool_mode_text(input.tools.mode) +
                                    " workspaceScope=" + scope_text(input.tools.scope));

  // The body is written once: its length measures the projection and the
  // same text goes to the provider.
  std::string body_text = ::mirel::json::write_compact(body);
  const ModelInputProjection projection = project_model_input(api, body, capability_fingerprint, body_text.size());
  const ContextBudgetEstimate estimate = estimate_from_usage_anchor(
      projection, find_usage_anchor(sink.events(), input.request_kind, input.persisted_stats), input.request_kind);
  const std::string round_id = input.message_id + ":" + std::to_string(rounds_with_usage(sink) + 1);

  if (is_main_or_recovery(input.request_kind) && input.pending_input && input.pending_input->prepared_user_message &&
      !sink.provider_input_prepared_emitted()) {
    const AiConversationHistoryMessage& prepared = *input.pending_input->prepared_user_message;
    sink.provider_input_prepared_emitted() = true;
    push_stream_event(sink, provider_input_prepared_event(input.session_id, input.message_id, api, body, round_id,
                                                          input.pending_input->user_message_id, prepared.content,
                                                          prepared.context_injection));
  }
  write_diagnostic_log("DEBUG", model_input_budget_line(input.session_id, input.message_id, input.request_kind,
                                                        round_id, projection, estimate));
  probe_tool_definitions(input.session_id, input.message_id, round_id, input.request_kind, projection);

  AiAgentStreamEvent round_start = turn_event("model_round_start", input.session_id, input.message_id, "calling_model");
  round_start.status = "streaming";
  push_stream_event(sink, std::move(round_start));

  StreamedTextOptions text_options;
  text_options.session_id = input.session_id;
  text_options.message_id = input.message_id;
  text_options.mode = input.delivery;
  text_options.markup_allowed = markup_allowed(input);
  text_options.protocol_detector = input.services.detect_text_tool_protocol;
  text_options.image_generation = image_generation;
  text_options.image_parser = input.services.generated_image_parser;
  if (!text_options.image_parser && input.services.save_generated_image) {
    // Images completed while streaming are saved at once; the final pass skips their calls.
    text_options.image_parser = [&input](std::string_view payload) -> Result<std::vector<GeneratedImageAsset>> {
      return materialize_generated_images(payload, input.session_id, input.message_id, {},
                                          input.services.save_generated_image);
    };
  }

  // The guidance registration lives until the call ends, on every path.
  std::function<bool()> guidance;
  std::function<void()> unregister;
  if (input.services.register_provider_round) {
    std::tie(guidance, unregister) =
        input.services.register_provider_round(input.workspace_key, input.session_id, input.message_id);
  }
  struct Unregister {
    std::function<void()>& closer;
    ~Unregister() {
      if (closer) closer();
    }
  } unregister_at_end{unregister};

  AiStreamedTextState text_state(sink, std::move(text_options));
  GuidedConsumer consumer(text_state, guidance);

  provider::ProviderRequestLoopInput loop;
  loop.body = std::move(body_text);
  loop.model = provider.model;
  loop.endpoint_url = endpoint_url;
  loop.api_key = provider.api_key;
  loop.session_id = input.session_id;
  loop.message_label = input.message_id;
  loop.api = api;
  loop.cancelled = [token = input.cancellation] { return token.is_cancelled(); };
  loop.consumer = &consumer;
  loop.responses_stream_retries_allowed =
      !(input.conversation.provider_web_search && input.services.search_broker_fallback_ready &&
        input.services.search_broker_fallback_ready(provider));
  const auto started = std::chrono::steady_clock::now();
  auto response = provider::provider_request_loop(std::move(loop), input.services.loop);

  const auto answer_chunks = [&text_state] { return text_state.visible_answer_pieces(); };
  const auto reasoning = [&text_state]() -> std::optional<std::string> {
    if (text_state.thinking_text().empty()) return std::nullopt;
    return text_state.thinking_text();
  };

  const bool guided = !response.ok() && response.error().message == provider::kGuidanceInterrupted;
  if (!response.ok() && !guided) {
    if (is_main_or_recovery(input.request_kind) && input.delivery != AnswerMode::live) {
      text_state.replay_deferred_answer();
    } else {
      text_state.finish();
    }
    const bool cancelled = input.cancellation.is_cancelled();
    record_interrupted_assistant(sink, input.session_id, input.message_id, answer_chunks(), reasoning(),
                                 cancelled ? "user_cancel" : "transport_error");
    return failed(cancelled ? std::string(provider::kGenerationCancelled) : response.error().message);
  }

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const std::uint64_t duration_ms = std::max<std::int64_t>(elapsed.count(), 1);
  if (input.delivery == AnswerMode::deferred) {
    text_state.replay_deferred_answer();
  } else {
    text_state.finish();
  }
  if (text_state.answer_stopped()) {
    std::size_t accepted = 0;
    for (const auto& piece : text_state.visible_answer_pieces()) accepted += count_scalars(piece);
    write_diagnostic_log("DEBUG", "AI provider stream stopped at internal action boundary session=" + input.session_id +
                                      " message=" + input.message_id + " acceptedChars=" + std::to_string(accepted));
  }
  if (text_state.hid_after_native_action()) {
    write_diagnostic_log("DEBUG", "AI provider stream hid assistant deltas after native action boundary session=" +
                                      input.session_id + " message=" + input.message_id);
  }
  if (input.cancellation.is_cancelled()) {
    record_interrupted_assistant(sink, input.session_id, input.message_id, answer_chunks(), reasoning(), "user_cancel");
    return failed(std::string(provider::kGenerationCancelled));
  }

  ProviderCallOutcome outcome;
  outcome.answer_chunks = answer_chunks();
  outcome.reasoning = reasoning();
  outcome.answer_delivered = text_state.answer_emitted() || text_state.answer_stopped();
  outcome.thinking_delivered = text_state.thinking_emitted();
  if (guided) {
    std::size_t accepted = 0;
    for (const auto& chunk : outcome.answer_chunks) accepted += chunk.size();
    write_diagnostic_log("DEBUG", "AI provider round interrupted for user guidance session=" + input.session_id +
                                      " message=" + input.message_id + " acceptedChars=" + std::to_string(accepted));
    return {std::move(outcome), false};
  }
  outcome.stream_note = response->stream_note;
  if (response->status < 200 || response->status > 299) {
    return failed(append_debug_log_hint(provider_request_error_text(response->status, response->body, provider.api_key)));
  }

  if (auto counts = provider::response_usage_stats(api, response->body)) {
    if (input.request_kind == AiProviderRequestKind::main_trajectory &&
        prefix_reuse_target(provider, input.services.prefix_reuse_base_url)) {
      std::vector<const json*> items;
      for (std::size_t i = 0; i < projection.segments.size(); ++i) {
        if (projection.segments[i].kind >= ModelInputSegmentKind::message) items.push_back(&projection.segments[i].value);
      }
      sink.usage_anchor() = build_provider_usage_anchor(provider, input.session_id, body, items, counts->input_tokens);
    }
    AiInputTokenStats stats;
    stats.input_tokens = counts->input_tokens;
    stats.output_tokens = counts->output_tokens;
    stats.total_tokens = counts->total_tokens;
    stats.cache_hit_tokens = counts->cache_hit_tokens;
    stats.cache_miss_tokens = counts->cache_miss_tokens;
    stats.cache_creation_input_tokens = counts->cache_creation_input_tokens;
    stats.cache_read_input_tokens = counts->cache_read_input_tokens;
    fill_input_token_stats(stats, projection, estimate, input.request_kind, round_id, duration_ms);
    write_diagnostic_log("DEBUG", provider_usage_line(input.session_id, input.message_id, stats));
    push_stream_event(sink, provider_usage_meta_event(input.session_id, input.message_id, stats));
  }

  if (!input.tools.mode) {
    if (auto refused = reject_unregistered_native_tool_call(api, response->body)) return failed(*refused);
  } else {
    auto actions = provider::handle_native_tool_call_event(api, response->body);
    if (!actions.ok()) {
      outcome.native_call_error = actions.error().message;
    } else {
      if (!actions->workspace_calls.empty()) outcome.tool_calls = actions->workspace_calls;
      if (!actions->subagent_tasks.empty()) outcome.subagent_delegation = actions->subagent_tasks;
      if (!actions->user_choices.empty()) outcome.user_choice = actions->user_choices.front();
    }
  }

  if (api == ApiKind::OpenAiChat) {
    auto recorded = collect_chat_reasoning_text(response->body);
    if (recorded) outcome.reasoning = std::move(recorded);
  }
  outcome.generated_images = text_state.generated_images();
  if (image_generation) {
    auto images = save_response_images(*response, input, outcome.generated_images);
    if (!images.ok()) return failed(images.error().message);
  }

  bool empty = !outcome.tool_calls && !outcome.subagent_delegation && !outcome.user_choice &&
               !outcome.native_call_error && outcome.generated_images.empty();
  for (const auto& chunk : outcome.answer_chunks) empty = empty && is_blank(chunk);
  if (empty) {
    const bool reasoning_only = outcome.reasoning && !is_blank(*outcome.reasoning);
    const std::string error = provider::no_assistant_text_message(api, response->body);
    write_diagnostic_log("ERROR", "AI provider response had no assistant text api=" + std::string(provider::api_kind_pascal_name(api)) +
                                      " model=" + provider.model + " responseBytes=" +
                                      std::to_string(response->body.size()) + " error=" + error);
    return {fail(append_debug_log_hint(error)), reasoning_only};
  }
  return {std::move(outcome), false};
}

}  // namespace

ProviderCallBody build_provider_call_body(const ProviderCallInput& input) {
  const auto& provider = input.provider;
  const ApiKind api = provider.api_kind;
  const bool image_generation = api == ApiKind::OpenAiResponses && input.image_generation_allowed &&
                                provider.supports_image_generation && is_main_or_recovery(input.request_kind);
  provider::RequestProvider request_provider{api, provider.model, provider.reasoning_effort, provider.max_output_tokens,
                                             provider.thinking, provider.supports_images};
  provider::RequestTools tools = input.tools;
  tools.allow_provider_image_generation = image_generation;
  json body = provider::build_provider_request_body(request_provider, input.conversation, tools);
  if (input.request_kind == AiProviderRequestKind::context_summary && input.summary_override) {
    body = *input.summary_override;
  }
  apply_prompt_cache_key(body, provider, input.session_id);

  ModelInputOffer offer;
  offer.allow_provider_image_generation = image_generation;
  offer.provider_web_search = input.conversation.provider_web_search;
  offer.include_workspace_tools = input.tools.scope.has_value();
  offer.knowledge_only = input.tools.scope == provider::WorkspaceToolScope::MirelKnowledgeOnly;
  offer.workspace_writes_allowed = input.tools.writes_allowed;
  offer.workspace_web_search_allowed = input.tools.web_search_allowed;
  offer.subagents_allowed = input.tools.subagents_allowed;
  offer.plugin_tools = plugin_tool_capability_entries(api, input.tools.writes_allowed, input.tools.plugin_tools);
  ModelInputDescriptor descriptor =
      build_model_input_descriptor(api, provider.provider_id, provider.model_id, provider.model,
                                   provider.supports_images, provider.supports_image_generation, offer);
  return {std::move(body), std::move(descriptor.fingerprint), image_generation};
}

std::optional<AiInputTokenStats> find_usage_anchor(const std::vector<AiAgentStreamEvent>& events,
                                                   AiProviderRequestKind kind,
                                                   const std::optional<AiInputTokenStats>& persisted) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->input_token_stats &&
        it->input_token_stats->request_kind.value_or(AiProviderRequestKind::main_trajectory) == kind) {
      return it->input_token_stats;
    }
  }
  if (persisted && persisted->request_kind.value_or(AiProviderRequestKind::main_trajectory) == kind) return persisted;
  return std::nullopt;
}

json plugin_tool_capability_entries(ApiKind api, bool write_tools, std::span<const provider::PluginToolOffer> tools) {
  json entries = json::array();
  for (const auto& tool : tools) {
    const bool excluded = tool.kind == provider::PluginToolKind::PluginAgentTool && tool.per_call_approval;
    if (!write_tools && (tool.writes || excluded)) continue;
    json definition = json::object();
    provider::append_plugin_tools(definition, api, true, std::span<const provider::PluginToolOffer>(&tool, 1));
    auto contract = definition.find("tools");
    entries.push_back({{"pluginId", tool.source_id},
                       {"name", tool.function_name},
                       {"providerContract", contract != definition.end() ? *contract : json(nullptr)},
                       {"access", tool.writes ? "write" : "read"},
                       {"approval", tool.per_call_approval ? "per-call" : "none"}});
  }
  return entries;
}

Result<ProviderCallOutcome> run_provider_call(const ProviderCallInput& input) {
  if (auto checked = check_frozen_projections(input.conversation); !checked) return fail(checked.error().message);
  Attempt first = prepare_and_send_provider_call(input);
  if (first.result.ok() || !first.reasoning_only) return std::move(first.result);
  const std::string identity = " session=" + input.session_id + " message=" + input.message_id +
                               " api=" + std::string(provider::api_kind_pascal_name(input.provider.api_kind)) +
                               " model=" + input.provider.model;
  write_diagnostic_log("WARN",
                       "AI provider returned reasoning without assistant output; retrying the identical request once" +
                           identity);
  Attempt second = prepare_and_send_provider_call(input);
  if (!second.result.ok() && second.reasoning_only) {
    write_diagnostic_log("ERROR", "AI provider identical retry also returned reasoning without assistant output" + identity);
  }
  return std::move(second.result);
}

std::string provider_request_error_text(std::uint16_t status, std::string_view body,
                                        const std::optional<std::string>& credential) {
  const std::string redacted = provider::redact_provider_secrets(body, credential);
  const std::string_view cut = take_scalars(trim_unicode_whitespace(redacted), 2000);
  return "Provider returned HTTP " + std::to_string(status) + "\nUpstream response: " + std::string(cut);
}

std::optional<std::string> reject_unregistered_native_tool_call(ApiKind api, std::string_view body) {
  for (std::string_view payload : provider::response_payloads(body)) {
    if (payload == "[DONE]") continue;
    auto event = provider::parse_stream_payload(payload);
    if (event.ok() && provider::stream_event_signals_tool_call(api, *event)) return std::string(kUnregisteredToolCall);
  }
  return std::nullopt;
}

void record_interrupted_assistant(AiTurnEventSink& sink, std::string_view session_id, std::string_view message_id,
                                  const std::vector<std::string>& answer_chunks,
                                  const std::optional<std::string>& reasoning, std::string_view reason) {
  std::string joined;
  for (const auto& chunk : answer_chunks) joined += chunk;
  if (is_blank(joined)) return;
  AiRuntimeHistoryEntry::AssistantCheckpoint checkpoint;
  checkpoint.checkpoint_id = "interrupted-assistant-" + std::string(message_id);
  checkpoint.content = std::move(joined);
  checkpoint.reasoning_content = reasoning;
  checkpoint.interrupted = true;
  checkpoint.interruption_reason = std::string(reason);
  AiAgentStreamEvent event = turn_event("runtime_history", session_id, message_id, "running_tool");
  event.runtime_history = serialize_runtime_history_entry(AiRuntimeHistoryEntry(std::move(checkpoint)));
  event.status = "streaming";
  push_stream_event(sink, std::move(event));
}

void fill_input_token_stats(AiInputTokenStats& stats, const ModelInputProjection& projection,
                            const ContextBudgetEstimate& estimate, AiProviderRequestKind kind,
                            std::string_view request_round_id, std::uint64_t duration_ms) {
  stats.request_kind = kind;
  stats.request_round_id = std::string(request_round_id);
  stats.provider_duration_ms = duration_ms;
  stats.model_input_prefix_fingerprint = projection.model_input_prefix_fingerprint;
  stats.model_input_segment_count = projection.segments.size();
  stats.system_fingerprint = projection.system_fingerprint;
  stats.tools_fingerprint = projection.tools_fingerprint;
  stats.history_prefix_fingerprint = projection.history_prefix_fingerprint;
  stats.current_input_fingerprint = projection.current_input_fingerprint;
  stats.capability_profile_fingerprint = projection.capability_profile_fingerprint;
  stats.budget_estimate_source = estimate.source;
  stats.budget_estimated_input_tokens = estimate.estimated_input_tokens;
  stats.budget_baseline_input_tokens = estimate.baseline_input_tokens;
  stats.budget_trailing_estimated_tokens = estimate.trailing_estimated_tokens;
  stats.prefix_reused = estimate.prefix_reused;
  stats.prefix_change_reason = estimate.prefix_change_reason;
}

std::string provider_usage_line(std::string_view session_id, std::string_view message_id, const AiInputTokenStats& stats) {
  std::string line = "AI provider usage session=" + std::string(session_id) + " message=" + std::string(message_id);
  line += " requestKind=" + request_kind_name(stats.request_kind.value_or(AiProviderRequestKind::main_trajectory));
  line += " requestRound=" + stats.request_round_id.value_or("unknown");
  line += " providerDurationMs=" + std::to_string(stats.provider_duration_ms.value_or(0));
  line += " inputTokens=" + std::to_string(stats.input_tokens);
  line += " outputTokens=" + std::to_string(stats.output_tokens.value_or(0));
  line += " totalTokens=" + std::to_string(stats.total_tokens.value_or(0));
  line += " cacheHitTokens=" + optional_count(stats.cache_hit_tokens);
  line += " cacheMissTokens=" + optional_count(stats.cache_miss_tokens);
  std::string hit_ratio = "unavailable";
  if (stats.cache_hit_tokens && stats.cache_miss_tokens) {
    const std::size_t hit = *stats.cache_hit_tokens;
    const std::size_t sum = hit > std::numeric_limits<std::size_t>::max() - *stats.cache_miss_tokens
                                ? std::numeric_limits<std::size_t>::max()
                                : hit + *stats.cache_miss_tokens;
    if (sum != 0) hit_ratio = ratio(static_cast<double>(hit) / static_cast<double>(sum));
  }
  line += " cacheHitRatio=" + hit_ratio;
  const bool reusable = stats.prefix_reused.value_or(false) && stats.budget_baseline_input_tokens &&
                        *stats.budget_baseline_input_tokens != 0 && stats.cache_hit_tokens;
  if (reusable) {
    const std::size_t baseline = *stats.budget_baseline_input_tokens;
    const std::size_t reused = std::min(baseline, *stats.cache_hit_tokens);
    line += " reusablePrefixTokens=" + std::to_string(baseline);
    line += " reusablePrefixCacheHitTokens=" + std::to_string(reused);
    line += " reusablePrefixCacheHitRatio=" + ratio(static_cast<double>(reused) / static_cast<double>(baseline));
    line += " newInputTokens=" + std::to_string(stats.input_tokens > baseline ? stats.input_tokens - baseline : 0);
  } else {
    line += " reusablePrefixTokens=unavailable reusablePrefixCacheHitTokens=unavailable "
            "reusablePrefixCacheHitRatio=unavailable newInputTokens=unavailable";
  }
  line += std::string(" prefixReused=") + (stats.prefix_reused.value_or(false) ? "true" : "false");
  line += " prefixChangeReason=" + stats.prefix_change_reason.value_or("none");
  return line;
}

AiAgentStreamEvent provider_usage_meta_event(std::string_view session_id, std::string_view message_id,
                                             const AiInputTokenStats& stats) {
  AiAgentStreamEvent event = turn_event("meta", session_id, message_id, "calling_model");
  event.status = "streaming";
  event.input_token_stats = stats;
  return event;
}

AiAgentStreamEvent context_compaction_progress_event(std::string_view type, std::string_view session_id,
                                                     std::string_view message_id, std::uint8_t reason,
                                                     std::string_view tool_phase, std::optional<bool> tool_ok,
                                                     std::optional<std::string> text, json tool_result) {
  constexpr std::string_view kReasons[] = {"explicit_request", "threshold", "provider_context_limit"};
  const std::string_view reason_name = reason < 3 ? kReasons[reason] : "threshold";
  AiAgentStreamEvent event = turn_event(type, session_id, message_id, "calling_model");
  event.text = text ? std::move(*text) : "Context compaction started: " + std::string(reason_name) + ".";
  event.tool_name = "context_compaction";
  event.tool_call_id = "context-compaction-" + std::string(message_id) + "-" + std::string(reason_name);
  event.tool_action_key = event.tool_call_id;
  event.tool_phase = std::string(tool_phase);
  event.tool_ok = tool_ok;
  event.tool_result = std::move(tool_result);
  event.status = "streaming";
  return event;
}

}  // namespace mirel::agent
