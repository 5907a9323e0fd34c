#pragma once
// The turn's reading of intent from fixed phrase lists: whether an assistant text
// announces a tool call or an action it then does not take, whether a question put
// to the user is a matter of taste, and the user message that opens a round's input.
// Matching is plain substring search over normalised text (lower case, white space
// runs as one blank), never regular expressions.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/history_message.h"
#include "agent/records/images.h"
#include "agent/records/user_choice.h"

namespace mirel::agent {

// Unicode lower case, white space runs joined by single blanks, no blank at either end.
std::string normalize_text(std::string_view text);

// A "user" history message: the answer-language line, the editor context when it is
// not blank, and the user's request, carrying the given images in order.
AiConversationHistoryMessage answer_language_user_message(std::string_view message,
                                                          std::string_view editor_context,
                                                          std::span<const AiImageAttachment> images,
                                                          bool answer_in_english);

// The text names an action: a Chinese action word, or an English action word as a
// whole ASCII word (case-sensitive).
bool action_verb_detector(std::string_view text);

// Over normalised clauses; a clause holding a negation ("won't", "没有正在执行"…) is
// passed over. `announces_tool_use`: one clause holds an intent phrase and a tool
// word. `announces_action`: one clause holds an announcement phrase and an action word.
bool announces_tool_use(std::span<const std::string> clauses);
bool announces_action(std::span<const std::string> clauses);

// The normalised text asks for a casual recommendation: a request phrase ("推荐",
// "don't know", "what should i"…) and a casual topic ("吃什么", "movie"…).
bool casual_topic_request(std::string_view user_text);
// The normalised text names a casual topic.
bool mentions_casual_topic(std::string_view normalized_text);

// Who may settle a question: the user's taste (a casual request or a casual topic in
// the question or an option), else the agent when either flag is set, else the user.
UserChoiceDecisionScope user_choice_decision_scope(bool agent_action_requested, bool has_tool_results,
                                                   std::string_view user_text,
                                                   const UserChoiceRequest& request);

}  // namespace mirel::agent
