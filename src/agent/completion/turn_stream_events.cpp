#include "agent/completion/turn_stream_events.h"

#include <algorithm>

#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kCallingModel = "calling_model";

}  // namespace

AiAgentStreamEvent model_delta_event(std::string_view session_id, std::string_view message_id, std::string text) {
  AiAgentStreamEvent event = turn_event("delta", session_id, message_id, kCallingModel);
  event.text = std::move(text);
  return event;
}

AiAgentStreamEvent thinking_delta_event(std::string_view session_id, std::string_view message_id, std::string text) {
  AiAgentStreamEvent event = turn_event("thinking_delta", session_id, message_id, kCallingModel);
  event.text = std::move(text);
  return event;
}

AiAgentStreamEvent image_generated_event(std::string_view session_id, std::string_view message_id,
                                         AiPresentedImage image) {
  AiAgentStreamEvent event = model_delta_event(session_id, message_id, {});
  event.type = "image_generated";
  event.text.reset();
  event.image = std::move(image);
  return event;
}

AiAgentStreamEvent model_round_start_event(std::string_view session_id, std::string_view message_id) {
  AiAgentStreamEvent event = turn_event("model_round_start", session_id, message_id, kCallingModel);
  event.status = "streaming";
  return event;
}

AiAgentStreamEvent runtime_history_event(std::string_view session_id, std::string_view message_id,
                                         const AiRuntimeHistoryEntry& entry) {
  AiAgentStreamEvent event = turn_event("runtime_history", session_id, message_id, "running_tool");
  event.runtime_history = serialize_runtime_history_entry(entry);
  event.status = "streaming";
  return event;
}

AiAgentStreamEvent guidance_consumed_event(std::string_view session_id, std::string_view message_id,
                                           std::string_view guidance_id) {
  AiAgentStreamEvent event = turn_event("guidance_consumed", session_id, message_id, kCallingModel);
  event.tool_call_id = std::string(guidance_id);
  event.status = "streaming";
  return event;
}

AiAgentStreamEvent tool_progress_event(std::string_view type, std::string_view session_id,
                                       std::string_view message_id, ToolProgress progress) {
  bool starting = progress.tool_phase && *progress.tool_phase == "start";
  AiAgentStreamEvent event =
      turn_event(type, session_id, message_id, starting ? "running_tool" : "waiting_for_tool");
  event.text = std::move(progress.text);
  event.tool_result = std::move(progress.tool_result);
  event.tool_name = std::move(progress.tool_name);
  event.plugin_name = std::move(progress.plugin_name);
  event.tool_call_id = std::move(progress.tool_call_id);
  event.tool_action_key = std::move(progress.tool_action_key);
  event.tool_phase = std::move(progress.tool_phase);
  event.tool_ok = progress.tool_ok;
  return event;
}

void emit_round_output_events(ProviderCallOutcome& round, AiTurnEventSink& sink, std::string_view session_id,
                              std::string_view message_id) {
  if (!round.thinking_delivered && round.reasoning && !trim_unicode_whitespace(*round.reasoning).empty()) {
    push_stream_event(sink, thinking_delta_event(session_id, message_id, *round.reasoning));
  }
  round.thinking_delivered = true;
  if (!round.answer_delivered) {
    for (const auto& piece : round.answer_chunks) push_stream_event(sink, model_delta_event(session_id, message_id, piece));
  }
  round.answer_delivered = true;
  for (const auto& generated : round.generated_images) {
    const AiPresentedImage& image = generated.image;
    bool announced = std::any_of(sink.events().begin(), sink.events().end(), [&](const AiAgentStreamEvent& event) {
      return event.type == "image_generated" && event.image &&
             (event.image->id == image.id || event.image->asset_id == image.asset_id);
    });
    if (!announced) push_stream_event(sink, image_generated_event(session_id, message_id, image));
  }
}

}  // namespace mirel::agent
