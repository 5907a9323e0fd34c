#include "agent/history/history_recovery_support.h"

#include "agent/history/historical_tool_batch.h"
#include "agent/sessions/session_json.h"
#include "base/sha256.h"

namespace mirel::agent {

std::string recovery_cache_key(std::string_view session_id, bool model_accepts_images, std::string_view source_id,
                               std::string_view source_digest) {
  std::string text;
  text.append(session_id).push_back('\0');
  text.append(model_accepts_images ? "true" : "false").push_back('\0');
  text.append(source_id).push_back('\0');
  text.append(source_digest);
  return sha256_hex(text);
}

std::vector<AiConversationHistoryMessage> historical_image_unavailable_text(std::string_view cache_key,
                                                                            std::size_t count) {
  std::vector<AiConversationHistoryMessage> messages;
  for (std::size_t i = 0; i < count; ++i) {
    messages.push_back(history_unavailable_instruction(
        std::string(cache_key) + ":" + std::to_string(i),
        "The recorded image evidence cannot be verified or loaded; no visual inspection has been performed"));
  }
  return messages;
}

bool find_runtime_entry_in_session_document(const json::Value& document, const AiRuntimeHistoryEntry& entry) {
  if (!document.is_object()) return false;
  auto messages = document.find("messages");
  if (messages == document.end() || !messages->is_array()) return false;
  const json::Value wanted = serialize_runtime_history_entry(entry);
  for (const auto& message : *messages) {
    if (!message.is_object()) continue;
    auto history = message.find("runtimeHistory");
    if (history == message.end() || !history->is_array()) continue;
    for (const auto& stored : *history) {
      auto read = deserialize_runtime_history_entry(stored);
      if (read && json_values_equal(serialize_runtime_history_entry(*read), wanted)) return true;
    }
  }
  return false;
}

}  // namespace mirel::agent
