#pragma once
// One provider call of a model round: the request body is built, projected
// into model input, measured against the usage of the turn's last call of
// the same kind and identified; it is sent through the provider request loop
// with the call's streamed-text state as live consumer, and the response
// becomes a `ProviderCallOutcome`, a clear error, or "AI generation
// cancelled". A round that gave reasoning and no answer is sent once more.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/completion/agent_stream_events.h"
#include "agent/completion/context_budget.h"
#include "agent/completion/streamed_text.h"
#include "agent/history/history_view_commit.h"
#include "agent/provider/request_loop/stream_loop.h"
#include "agent/provider/request_payloads/native_envelopes.h"
#include "agent/provider/request_payloads/request_body.h"
#include "agent/provider/turn_provider/resolved_provider.h"
#include "agent/records/user_choice.h"
#include "agent/records/input_token_stats.h"
#include "base/result.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent {

// What the call needs of the turn runtime, the tool protocol rules and the
// image store; each may be left empty, which switches its part off.
struct ProviderCallServices {
  // Whether the user asks to see tool-protocol text literally.
  std::function<bool(std::string_view user_text)> asks_for_tool_protocol_text;
  TextToolProtocolDetector detect_text_tool_protocol;
  // Registers the round for user guidance; the answer is polled by the loop
  // and true ends the round. The registration ends with the returned closer.
  std::function<std::pair<std::function<bool()>, std::function<void()>>(
      std::string_view workspace_key, std::string_view session_id, std::string_view message_id)>
      register_provider_round;
  GeneratedImageParser generated_image_parser;
  // The session image store; without it no generated image is kept.
  SaveGeneratedImageAsset save_generated_image;
  // The request loop's surroundings (tests give a client of their own).
  provider::LoopEnvironment loop;
  // The setting of the provider that keeps prefix-reuse records.
  std::optional<std::string> prefix_reuse_base_url;
  // Whether the search broker stands behind provider web search for this
  // provider (usable, fallback not "never"); the loop then leaves failed
  // Responses streams to the broker instead of retrying them.
  std::function<bool(const provider::ResolvedProviderConfig&)> search_broker_fallback_ready;
};

struct ProviderCallInput {
  provider::ResolvedProviderConfig provider;
  std::string user_text;
  provider::RequestConversation conversation;
  provider::RequestTools tools;
  AiTurnEventSink* sink = nullptr;  // the turn's events; never null
  std::string workspace_key;
  std::string session_id;
  std::string message_id;
  AnswerMode delivery = AnswerMode::live;
  bool image_generation_allowed = false;
  AiProviderRequestKind request_kind = AiProviderRequestKind::main_trajectory;
  std::optional<AiInputTokenStats> persisted_stats;
  // The turn's provider input; its prepared user message is recorded once per turn.
  std::optional<PendingProviderInput> pending_input;
  // The request's `providerContextSummaryOverride`, used by summary calls.
  std::optional<::mirel::json::Value> summary_override;
  runtime::CancellationToken cancellation;
  ProviderCallServices services;
};

struct ProviderCallOutcome {
  std::vector<std::string> answer_chunks;
  std::vector<GeneratedImageAsset> generated_images;
  std::optional<std::string> stream_note;
  std::optional<std::string> reasoning;
  std::optional<std::vector<WorkspaceToolCall>> tool_calls;
  std::optional<std::vector<provider::SubagentTask>> subagent_delegation;
  std::optional<UserChoiceRequest> user_choice;
  std::optional<std::string> native_call_error;
  bool answer_delivered = false;
  bool thinking_delivered = false;
};

// The entry of every caller: checks the stored tool-result projections of
// the history, sends, and repeats once a reasoning-only response.
Result<ProviderCallOutcome> run_provider_call(const ProviderCallInput& input);

// The body a call would send (summary override and prompt cache key applied)
// with the capability profile it offers; nothing is sent.
struct ProviderCallBody {
  ::mirel::json::Value body;
  std::string capability_profile_fingerprint;
  bool image_generation = false;
};
ProviderCallBody build_provider_call_body(const ProviderCallInput& input);

// The newest usage of this request kind among the turn's events; else the
// persisted stats when their kind matches.
std::optional<AiInputTokenStats> find_usage_anchor(const std::vector<AiAgentStreamEvent>& events,
                                                   AiProviderRequestKind kind,
                                                   const std::optional<AiInputTokenStats>& persisted);

// The capability-profile entries of the offered plugin tools: all of them
// with write tools allowed, else the read tools that need no per-call approval.
::mirel::json::Value plugin_tool_capability_entries(provider::ApiKind api, bool write_tools,
                                                    std::span<const provider::PluginToolOffer> tools);

// "Provider returned HTTP {status}\nUpstream response: {body}" with secrets
// redacted and the body cut to 2000 characters.
std::string provider_request_error_text(std::uint16_t status, std::string_view body,
                                        const std::optional<std::string>& credential);

// "Provider returned a provider-native tool call when no tools were
// registered for this request" when the response calls a tool.
std::optional<std::string> reject_unregistered_native_tool_call(provider::ApiKind api, std::string_view body);

// Keeps a non-blank partial answer as an interrupted assistant checkpoint
// "interrupted-assistant-{message}" with `reason`.
void record_interrupted_assistant(AiTurnEventSink& sink, std::string_view session_id, std::string_view message_id,
                                  const std::vector<std::string>& answer_chunks,
                                  const std::optional<std::string>& reasoning, std::string_view reason);

// The usage record of a call, its log line and its "meta" event.
void fill_input_token_stats(AiInputTokenStats& stats, const ModelInputProjection& projection,
                            const ContextBudgetEstimate& estimate, AiProviderRequestKind kind,
                            std::string_view request_round_id, std::uint64_t duration_ms);
std::string provider_usage_line(std::string_view session_id, std::string_view message_id, const AiInputTokenStats& stats);
// A context compaction progress event ("context_compaction_started",
// "..._completed" or "..._failed"); `reason` is 0 explicit_request, 1
// threshold, 2 provider_context_limit.
AiAgentStreamEvent context_compaction_progress_event(std::string_view type, std::string_view session_id,
                                                     std::string_view message_id, std::uint8_t reason,
                                                     std::string_view tool_phase, std::optional<bool> tool_ok,
                                                     std::optional<std::string> text, ::mirel::json::Value tool_result);
AiAgentStreamEvent provider_usage_meta_event(std::string_view session_id, std::string_view message_id,
                                             const AiInputTokenStats& stats);

}  // namespace mirel::agent
