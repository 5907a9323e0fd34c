#pragma once
// Small operations on committed history messages that the completion context shares: the stable
// identity of a message, the calls a tool request asks for, and the message that stands for a
// summarised history prefix.

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "agent/records/history_message.h"

namespace mirel::agent {

// "id:{entryId}" for a non-blank entry id; else "runtime:{kind}:{key}" for a runtime entry; else
// "content:{role}:{byte length}:{content hash}". Identities are stored, so their form is fixed.
std::string history_entry_identity(const AiConversationHistoryMessage& message);

// The 64-bit hash of a message's content inside its identity: start 1469598103934665603, then per
// byte multiply by 1099511628211 and add the byte, with wrap-around.
std::uint64_t history_content_hash(std::string_view content);

// The (id, name) pairs a `workspaceToolRequest` message asks for: one per element of a non-empty
// `toolCalls` (missing id as ""), else its own toolCallId and tool name. Nothing for other messages.
std::vector<std::pair<std::string, std::string>> requested_call_identities(const AiConversationHistoryMessage& message);

// The user message that replaces a summarised prefix.
AiConversationHistoryMessage context_checkpoint_message(const std::string& summary, const std::string& identity,
                                                        const std::optional<std::string>& entry_id);

}  // namespace mirel::agent
