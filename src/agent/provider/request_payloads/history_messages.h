#pragma once
// Earlier messages of a conversation in each API kind's form. With native
// tools, a message's runtime entry replays the turn's steps (tool calls and
// results paired by call id); otherwise the plain role message is sent.

#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"

#include "agent/records/history_message.h"
#include "agent/records/runtime_history.h"
#include "agent/records/user_choice.h"

namespace mirel::provider {

// A string's text unchanged; any other value as compact JSON.
std::string json_value_to_plain_string(const mirel::json::Value& value);

// The calls of a workspace tool request entry, every call with an id: its own
// when not blank, else the entry's id (first call) or the entry's id + "_" +
// position. An entry without calls yields its single call, or none without a
// tool name.
std::vector<agent::WorkspaceToolCall> workspace_request_tool_calls(
    const agent::AiRuntimeHistoryEntry::WorkspaceToolRequest& entry);

// {"question", "options", "recommendedOptionId"} of a replayed ask-the-user call.
mirel::json::Value user_choice_call_arguments(const agent::UserChoiceRequest& request);

// Responses: {"type":"function_call","call_id","name","arguments"}, or nothing without an id.
std::optional<mirel::json::Value> responses_function_call_input_item(const agent::WorkspaceToolCall& call);

// Responses input items replaying a message's runtime entry (possibly none).
std::vector<mirel::json::Value> responses_input_items(const agent::AiConversationHistoryMessage& message);

// Responses items of one history message: the runtime replay when tools are
// on and it yields items, else the plain role message (none when blank).
std::vector<mirel::json::Value> responses_items_for_message(const agent::AiConversationHistoryMessage& message,
                                                        bool tools_on);

// Anthropic: {"type":"tool_use","id","name","input"}, or nothing without an id.
std::optional<mirel::json::Value> anthropic_tool_use_block(const agent::WorkspaceToolCall& call);

// An optional text block (when the text is not empty) and one tool use block per call.
mirel::json::Value anthropic_assistant_content(const std::vector<agent::WorkspaceToolCall>& calls,
                                           const std::optional<std::string>& text);

// The Anthropic replay of a message's runtime entry, or nothing.
std::optional<mirel::json::Value> anthropic_messages_from_history(const agent::AiConversationHistoryMessage& message);

// The replay (with native tools) or the plain message, or nothing.
std::optional<mirel::json::Value> anthropic_history_message(const agent::AiConversationHistoryMessage& message,
                                                        bool native_tools);

// A user message whose content is a non-empty array of tool_result blocks only.
bool is_anthropic_tool_result_message(const mirel::json::Value& message);

// The chat-completions message of one history message, or nothing.
std::optional<mirel::json::Value> chat_messages_from_history(const agent::AiConversationHistoryMessage& message,
                                                         bool tools_on);

}  // namespace mirel::provider
