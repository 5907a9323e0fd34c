#pragma once
// One message of the conversation history that goes with an agent request: an
// earlier user or assistant message, or a runtime entry presented as a message.

#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"

#include "agent/records/images.h"
#include "agent/records/report_facts.h"
#include "agent/records/runtime_history.h"
#include "core/json/record.h"


namespace mirel::agent {

struct AiConversationHistoryMessage {
  std::optional<std::string> entry_id;
  std::string role;  // "user" or "assistant"; any other role is passed over by the builders
  std::string content;
  std::vector<AiImageAttachment> images;
  std::optional<AiRuntimeHistoryEntry> runtime;
  std::optional<AiConversationReportFacts> report_facts;
  std::optional<mirel::json::Value> context_injection;  // carried unchanged; never null
  friend bool operator==(const AiConversationHistoryMessage&,
                         const AiConversationHistoryMessage&) = default;
};

MIREL_RECORD(AiConversationHistoryMessage, "AiConversationHistoryMessage",
             field(&AiConversationHistoryMessage::entry_id, "entryId", optional | with_default),
             field(&AiConversationHistoryMessage::role, "role", required),
             field(&AiConversationHistoryMessage::content, "content", required),
             field(&AiConversationHistoryMessage::images, "images", with_default),
             field(&AiConversationHistoryMessage::runtime, "runtime", optional | with_default),
             field(&AiConversationHistoryMessage::report_facts, "reportFacts", optional | with_default),
             field(&AiConversationHistoryMessage::context_injection, "contextInjection",
                   optional | with_default));

}  // namespace mirel::agent
