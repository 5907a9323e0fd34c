#pragma once
// Agent stream events: the one record every happening of an agent turn is
// reported as, the turn's ordered event list, and the live delivery of each
// event to the web UI as `mirel_ai_stream` {streamId, sequence, event}.
// The agent layer only sees the `StreamEventEmitter` interface; the desktop
// program implements it over its command sink.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/records/images.h"
#include "agent/records/input_token_stats.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent {

inline constexpr std::string_view kStreamEventName = "mirel_ai_stream";

// Members whose records belong to the tool, subagent, patch and report code
// are carried here as their JSON form.
struct AiAgentStreamEvent {
  std::string type;
  std::optional<std::string> session_id;
  std::optional<std::string> message_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> phase;
  std::optional<std::string> outcome;
  std::optional<::mirel::json::Value> blocker;
  std::optional<std::string> text;
  std::optional<std::string> context_summary;
  std::optional<AiInputTokenStats> input_token_stats;
  std::optional<std::uint64_t> input_image_count;
  std::optional<AiPresentedImage> image;
  std::optional<::mirel::json::Value> runtime_history;
  std::optional<::mirel::json::Value> tool_result;
  std::optional<std::string> tool_name;
  std::optional<std::string> plugin_name;
  std::optional<::mirel::json::Value> plugin_tool;
  std::optional<::mirel::json::Value> skill_read;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> tool_action_key;
  std::optional<std::string> tool_phase;
  std::optional<bool> tool_ok;
  std::optional<::mirel::json::Value> subagent;
  std::optional<::mirel::json::Value> patch;
  std::optional<::mirel::json::Value> modified_files;
  std::optional<::mirel::json::Value> report;
  std::optional<::mirel::json::Value> safety_review;
  std::optional<std::string> error;
  std::optional<std::string> status;
  friend bool operator==(const AiAgentStreamEvent&, const AiAgentStreamEvent&) = default;
};

MIREL_RECORD(AiAgentStreamEvent, "AiAgentStreamEvent",
             field(&AiAgentStreamEvent::type, "type", required),
             field(&AiAgentStreamEvent::session_id, "sessionId", optional),
             field(&AiAgentStreamEvent::message_id, "messageId", optional),
             field(&AiAgentStreamEvent::turn_id, "turnId", optional),
             field(&AiAgentStreamEvent::model, "model", optional),
             field(&AiAgentStreamEvent::reasoning_effort, "reasoningEffort", optional),
             field(&AiAgentStreamEvent::phase, "phase", optional),
             field(&AiAgentStreamEvent::outcome, "outcome", optional),
             field(&AiAgentStreamEvent::blocker, "blocker", optional),
             field(&AiAgentStreamEvent::text, "text", optional),
             field(&AiAgentStreamEvent::context_summary, "contextSummary", optional),
             field(&AiAgentStreamEvent::input_token_stats, "inputTokenStats", optional),
             field(&AiAgentStreamEvent::input_image_count, "inputImageCount", optional),
             field(&AiAgentStreamEvent::image, "image", optional | omit_if_none),
             field(&AiAgentStreamEvent::runtime_history, "runtimeHistory", optional | omit_if_none),
             field(&AiAgentStreamEvent::tool_result, "toolResult", optional),
             field(&AiAgentStreamEvent::tool_name, "toolName", optional),
             field(&AiAgentStreamEvent::plugin_name, "pluginName", optional),
             field(&AiAgentStreamEvent::plugin_tool, "pluginTool", optional | omit_if_none),
             field(&AiAgentStreamEvent::skill_read, "skillRead", optional | omit_if_none),
             field(&AiAgentStreamEvent::tool_call_id, "toolCallId", optional),
             field(&AiAgentStreamEvent::tool_action_key, "toolActionKey", optional),
             field(&AiAgentStreamEvent::tool_phase, "toolPhase", optional),
             field(&AiAgentStreamEvent::tool_ok, "toolOk", optional),
             field(&AiAgentStreamEvent::subagent, "subagent", optional),
             field(&AiAgentStreamEvent::patch, "patch", optional),
             field(&AiAgentStreamEvent::modified_files, "modifiedFiles", optional),
             field(&AiAgentStreamEvent::report, "report", optional | omit_if_none),
             field(&AiAgentStreamEvent::safety_review, "safetyReview", optional | omit_if_none),
             field(&AiAgentStreamEvent::error, "error", optional),
             field(&AiAgentStreamEvent::status, "status", optional));

// Where live events leave the agent layer. Called on the turn's thread.
class StreamEventEmitter {
 public:
  virtual ~StreamEventEmitter() = default;
  virtual Status emit(std::string_view event_name, std::string_view payload_json) = 0;
};

// The provider-reported usage of the turn's last provider call (also the
// prefix-reuse record of a provider that reuses prefixes): the next call of
// the turn checks whether its request still starts with the same prefix.
struct ProviderUsageAnchor {
  // The sent-summary-prefix fingerprint; it covers the credential only
  // through the credential's own fingerprint and is safe to keep and log.
  std::string prefix_text;
  // One fingerprint per model input item, in input order.
  std::vector<std::string> segment_fingerprints;
  std::uint64_t input_tokens = 0;
  friend bool operator==(const ProviderUsageAnchor&, const ProviderUsageAnchor&) = default;
};

// The events of one turn. Owned by the turn and used from its thread only.
class AiTurnEventSink {
 public:
  AiTurnEventSink() = default;
  AiTurnEventSink(std::shared_ptr<StreamEventEmitter> emitter, std::optional<std::string> stream_id)
      : emitter_(std::move(emitter)), stream_id_(std::move(stream_id)) {}

  const std::vector<AiAgentStreamEvent>& events() const { return events_; }
  std::uint64_t emit_attempts() const { return emit_attempts_; }
  std::uint64_t emit_failures() const { return emit_failures_; }
  std::optional<ProviderUsageAnchor>& usage_anchor() { return usage_anchor_; }
  // Set once the turn's prepared-input record was pushed.
  bool& provider_input_prepared_emitted() { return provider_input_prepared_emitted_; }

 private:
  friend void push_stream_event(AiTurnEventSink& sink, AiAgentStreamEvent event);
  friend std::vector<AiAgentStreamEvent> log_stream_delivery_summary(AiTurnEventSink sink);

  std::shared_ptr<StreamEventEmitter> emitter_;
  std::optional<std::string> stream_id_;
  std::vector<AiAgentStreamEvent> events_;
  std::uint64_t emit_attempts_ = 0;
  std::uint64_t emit_failures_ = 0;
  std::optional<ProviderUsageAnchor> usage_anchor_;
  bool provider_input_prepared_emitted_ = false;
};

// Numbers the event by its index, delivers it live when the sink has an
// emitter and a stream id (a failure is counted and logged at WARN, the turn
// goes on) and keeps it. Never fails.
void push_stream_event(AiTurnEventSink& sink, AiAgentStreamEvent event);

// Ends the sink: logs the delivery summary when it has a stream id and
// returns the ordered event list.
std::vector<AiAgentStreamEvent> log_stream_delivery_summary(AiTurnEventSink sink);

// An empty sink that only collects (subagent runs).
AiTurnEventSink new_detached_event_sink();

// The envelope text of one live event.
std::string stream_event_envelope(std::string_view stream_id, std::uint64_t sequence, const AiAgentStreamEvent& event);

// An event of the turn with `sessionId`, `messageId`, `turnId` (= message id) and `phase` set.
AiAgentStreamEvent turn_event(std::string_view type, std::string_view session_id, std::string_view message_id,
                              std::optional<std::string_view> phase);

}  // namespace mirel::agent
