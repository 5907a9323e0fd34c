#pragma once
// The one argument of `ai_generate_response`: the user's message with the history,
// attached images, the provider configuration, the editor and task context and the
// turn options. Only read; the turn applies the blank-id, mode and locale rules.

#include <optional>
#include <string>
#include <vector>

#include "agent/records/history_message.h"
#include "agent/records/images.h"
#include "agent/records/input_token_stats.h"
#include "agent/records/provider_config.h"
#include "agent/records/task_context.h"
#include "core/json/record.h"


namespace mirel::agent {

struct AiChatRequest {
  std::string session_id;
  std::optional<std::string> message_id;
  std::optional<std::string> stream_id;
  std::string message;
  std::vector<AiImageAttachment> images;
  std::vector<AiConversationHistoryMessage> history;
  std::optional<AiInputTokenStats> persisted_input_token_stats;
  std::optional<std::string> mode;
  std::optional<bool> generate_agent_reports;
  AiProviderConfig config;
  AiContextPayload context;
  std::optional<std::string> locale;
};

MIREL_RECORD(AiChatRequest, "AiChatRequest",
             field(&AiChatRequest::session_id, "sessionId", required),
             field(&AiChatRequest::message_id, "messageId", optional),
             field(&AiChatRequest::stream_id, "streamId", optional),
             field(&AiChatRequest::message, "message", required),
             field(&AiChatRequest::images, "images", with_default),
             field(&AiChatRequest::history, "history", with_default),
             field(&AiChatRequest::persisted_input_token_stats, "persistedInputTokenStats", optional | with_default),
             field(&AiChatRequest::mode, "mode", optional),
             field(&AiChatRequest::generate_agent_reports, "generateAgentReports", optional | with_default),
             field(&AiChatRequest::config, "config", required),
             field(&AiChatRequest::context, "context", required),
             field(&AiChatRequest::locale, "locale", optional));

}  // namespace mirel::agent
