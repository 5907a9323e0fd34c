#pragma once
// Small pure text functions of the turn: member-name keys, the answer text of the
// recorded events, clause pieces for phrase matching and message comparison.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "core/json/value.h"

namespace mirel::agent {

// ASCII letters (lower-cased) and digits only: "elapsed_ms", "elapsedMs" and
// "ELAPSED-MS" all give "elapsedms".
std::string member_name_key(std::string_view name);

// The texts of the "delta" events, joined in order.
std::string streamed_answer_text(std::span<const AiAgentStreamEvent> events);

// The text cut at line breaks and ".", ":", ";", "!", "?" (and their full-width
// forms and "。"), each piece normalised; empty pieces left out.
std::vector<std::string> clause_pieces(std::string_view text);

// Some member of `a` other than "content" is missing from `b` or differs from it;
// members only `b` has are not looked at.
bool differs_apart_from_content(const mirel::json::Value& a, const mirel::json::Value& b);

}  // namespace mirel::agent
