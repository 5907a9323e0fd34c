#pragma once
// The agent stream events of server-assisted web search ("web_search.started", ".result",
// ".failed", ".fallback"), and the test with which the turn tells a failed web search.

#include <string_view>

#include "agent/completion/agent_stream_events.h"

namespace mirel::agent {

// The event of the turn with this type and text; phase "running_tool" for "web_search.started",
// "waiting_for_tool" otherwise.
AiAgentStreamEvent web_search_event(std::string_view session_id, std::string_view message_id, std::string_view type,
                                    std::string_view text);

// A failed `web_search` tool result (a cancelled generation excepted), or a "web_search.failed"
// event that carries one of the two notices of an online verification that was not completed.
bool is_failed_web_search_event(const AiAgentStreamEvent& event);

}  // namespace mirel::agent
