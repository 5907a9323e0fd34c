#pragma once
// What a turn's stream events leave in the session store: the run event records of the run that
// the terminal checkpoint writes, the images of the checkpoint message, and whether the turn's
// user message was retired by an edit while the turn ran.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "core/json/value.h"

namespace mirel::agent {

// None for the event types a run does not record (deltas, history and image progress events).
// `position` counts every event of the turn, recorded or not.
std::optional<json::Value> run_event_from_stream_event(std::string_view terminal_checkpoint_id,
                                                       std::uint64_t checkpoint_time, std::uint64_t position,
                                                       const AiAgentStreamEvent& event);
json::Value run_events_from_stream_events(std::string_view terminal_checkpoint_id, std::uint64_t checkpoint_time,
                                          const std::vector<AiAgentStreamEvent>& events);

// {assetId, id, mimeType, name} of every "image_generated" event that carries an image.
std::vector<json::Value> generated_image_entries(const std::vector<AiAgentStreamEvent>& events);

// Whether `session` (with exactly this id) has retired the turn's user message, named directly or
// by the prepared input of the turn's first "provider_input_prepared" event.
bool user_message_retired(const json::Value& session, std::string_view session_id, std::string_view user_message_id,
                          const std::vector<AiAgentStreamEvent>& events);

}  // namespace mirel::agent
