#pragma once
// Builders of the events that carry a turn's progress: streamed answer and reasoning text,
// generated images, the start of a model round, runtime history entries, consumed guidance and
// the progress of tool calls and safety reviews. A builder only fills a fresh event (session,
// message and turn ids, the fields it names, every other field absent); the caller pushes it.
//
// `phase` of these events: "calling_model" while a model round runs, "running_tool" for a started
// tool call and a recorded runtime history entry, "waiting_for_tool" for every other tool phase.

#include <optional>
#include <string>
#include <string_view>

#include "agent/completion/agent_stream_events.h"
#include "agent/completion/provider_call.h"
#include "agent/records/images.h"
#include "agent/records/runtime_history.h"
#include "core/json/value.h"

namespace mirel::agent {

// "delta" with the text as given (an empty text too). The provider-retry and image events start
// from it and replace its type.
AiAgentStreamEvent model_delta_event(std::string_view session_id, std::string_view message_id, std::string text);
AiAgentStreamEvent thinking_delta_event(std::string_view session_id, std::string_view message_id, std::string text);
// "image_generated" with the image and no text.
AiAgentStreamEvent image_generated_event(std::string_view session_id, std::string_view message_id,
                                         AiPresentedImage image);
// "model_round_start", status "streaming".
AiAgentStreamEvent model_round_start_event(std::string_view session_id, std::string_view message_id);
// "runtime_history" carrying the entry, status "streaming".
AiAgentStreamEvent runtime_history_event(std::string_view session_id, std::string_view message_id,
                                         const AiRuntimeHistoryEntry& entry);
// "guidance_consumed": the guidance id travels in `toolCallId`; status "streaming".
AiAgentStreamEvent guidance_consumed_event(std::string_view session_id, std::string_view message_id,
                                           std::string_view guidance_id);

// The fields of a tool or safety review progress event besides its type and ids.
struct ToolProgress {
  std::optional<std::string> text;
  std::optional<json::Value> tool_result;
  std::optional<std::string> tool_name;
  std::optional<std::string> plugin_name;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> tool_action_key;
  // "start" (exactly) gives phase "running_tool"; anything else, or none, "waiting_for_tool".
  std::optional<std::string> tool_phase;
  std::optional<bool> tool_ok;
};
// "tool_start", "tool_result", "safety_review_start", "safety_review_result"; `pluginTool` and
// `skillRead` are left for the caller.
AiAgentStreamEvent tool_progress_event(std::string_view type, std::string_view session_id,
                                       std::string_view message_id, ToolProgress progress);

// Pushes what a finished model round has not shown yet: its reasoning (once, when not blank), its
// answer pieces (once, empty pieces too) and each generated image that no "image_generated" event
// of the turn carries yet (same id or same asset id). Marks the round's text as delivered.
void emit_round_output_events(ProviderCallOutcome& round, AiTurnEventSink& sink, std::string_view session_id,
                              std::string_view message_id);

}  // namespace mirel::agent
