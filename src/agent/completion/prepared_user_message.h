#pragma once
// The user's request as the provider sees it: one user message with the answer-language line, the
// editor context (the automatic context document first) and the request text, built once per
// turn and held in the history exactly once.

#include <optional>
#include <string_view>
#include <vector>

#include "agent/completion/context_documents.h"
#include "base/result.h"

namespace mirel::agent {

// Nothing happens without automatic context asking for a user message, or for an empty request
// text. A held message of the same id with other content fails with "Prepared user input
// conflicts with retained history".
Status add_prepared_user_message(std::optional<AutomaticContext>& context,
                                 std::vector<AiConversationHistoryMessage>& history, std::string_view request_text,
                                 std::string_view editor_context, bool english, std::string_view message_id);

}  // namespace mirel::agent
