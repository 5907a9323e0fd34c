#include "agent/records/runtime_history.h"

namespace mirel::agent {

Result<AiRuntimeHistoryEntry> deserialize_runtime_history_entry(const mirel::json::Value& value) {
  return json::decode<AiRuntimeHistoryEntry>(value);
}

mirel::json::Value serialize_runtime_history_entry(const AiRuntimeHistoryEntry& entry) { return json::encode(entry); }

void serialize_runtime_history_entry_text(const AiRuntimeHistoryEntry& entry, std::string& out) {
  out += json::encode_compact(entry);
}

}  // namespace mirel::agent
