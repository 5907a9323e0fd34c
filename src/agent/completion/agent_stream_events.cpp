#include "agent/completion/agent_stream_events.h"

#include <limits>

#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

void saturating_add(std::uint64_t& counter, std::uint64_t amount) {
  counter = counter > std::numeric_limits<std::uint64_t>::max() - amount ? std::numeric_limits<std::uint64_t>::max()
                                                                          : counter + amount;
}

std::string_view or_unknown(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view("unknown");
}

}  // namespace

std::string stream_event_envelope(std::string_view stream_id, std::uint64_t sequence, const AiAgentStreamEvent& event) {
  std::string out = "{\"streamId\":";
  json::append_string_literal(stream_id, out);
  out += ",\"sequence\":";
  out += std::to_string(sequence);
  out += ",\"event\":";
  out += json::encode_compact(event);
  out += '}';
  return out;
}

void push_stream_event(AiTurnEventSink& sink, AiAgentStreamEvent event) {
  const std::uint64_t sequence = sink.events_.size();
  if (sink.emitter_ && sink.stream_id_) {
    saturating_add(sink.emit_attempts_, 1);
    Status emitted = sink.emitter_->emit(kStreamEventName, stream_event_envelope(*sink.stream_id_, sequence, event));
    if (!emitted) {
      saturating_add(sink.emit_failures_, 1);
      write_diagnostic_log("WARN", "AI stream event emit failed session=" + std::string(or_unknown(event.session_id)) +
                                       " message=" + std::string(or_unknown(event.message_id)) +
                                       " stream=" + *sink.stream_id_ + " sequence=" + std::to_string(sequence) +
                                       " type=" + event.type + " error=" + emitted.error().message);
    }
  }
  sink.events_.push_back(std::move(event));
}

std::vector<AiAgentStreamEvent> log_stream_delivery_summary(AiTurnEventSink sink) {
  if (sink.stream_id_) {
    std::optional<std::string> session;
    std::optional<std::string> message;
    std::uint64_t answer_events = 0, answer_chars = 0, thinking_events = 0, thinking_chars = 0;
    for (const auto& event : sink.events_) {
      if (!session && event.session_id) session = event.session_id;
      if (!message && event.message_id) message = event.message_id;
      const std::uint64_t chars = event.text ? count_scalars(*event.text) : 0;
      if (event.type == "delta") {
        saturating_add(answer_events, 1);
        saturating_add(answer_chars, chars);
      } else if (event.type == "thinking_delta") {
        saturating_add(thinking_events, 1);
        saturating_add(thinking_chars, chars);
      }
    }
    write_diagnostic_log(
        sink.emit_failures_ == 0 ? "DEBUG" : "WARN",
        "AI stream backend delivery summary session=" + std::string(or_unknown(session)) +
            " message=" + std::string(or_unknown(message)) + " stream=" + *sink.stream_id_ +
            " events=" + std::to_string(sink.events_.size()) + " answerEvents=" + std::to_string(answer_events) +
            " answerChars=" + std::to_string(answer_chars) + " thinkingEvents=" + std::to_string(thinking_events) +
            " thinkingChars=" + std::to_string(thinking_chars) + " emitAttempts=" + std::to_string(sink.emit_attempts_) +
            " emitFailures=" + std::to_string(sink.emit_failures_));
  }
  return std::move(sink.events_);
}

AiTurnEventSink new_detached_event_sink() { return AiTurnEventSink(); }

AiAgentStreamEvent turn_event(std::string_view type, std::string_view session_id, std::string_view message_id,
                              std::optional<std::string_view> phase) {
  AiAgentStreamEvent event;
  event.type = std::string(type);
  event.session_id = std::string(session_id);
  event.message_id = std::string(message_id);
  event.turn_id = std::string(message_id);
  if (phase) event.phase = std::string(*phase);
  return event;
}

}  // namespace mirel::agent
