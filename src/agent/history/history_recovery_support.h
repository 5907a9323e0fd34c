#pragma once
// The building blocks that history recovery shares between its passes: the per-turn cache key of a
// recovered tool call, its evidence-unavailable placeholders, and the lookup of a runtime entry in a
// stored session document.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/history_message.h"
#include "core/json/value.h"

namespace mirel::agent {

// Messages recovered for one tool call, by recovery cache key; kept for one agent turn.
using ObservationRecoveryCache = std::map<std::string, std::vector<AiConversationHistoryMessage>>;

// SHA-256 (hex) of session id, NUL, "true"/"false", NUL, source id, NUL, source digest.
std::string recovery_cache_key(std::string_view session_id, bool model_accepts_images, std::string_view source_id,
                               std::string_view source_digest);

// `count` instructions keyed "{cache key}:{i}".
std::vector<AiConversationHistoryMessage> historical_image_unavailable_text(std::string_view cache_key,
                                                                            std::size_t count);

// Whether any readable `runtimeHistory` element of the document's messages equals `entry`.
bool find_runtime_entry_in_session_document(const json::Value& document, const AiRuntimeHistoryEntry& entry);

}  // namespace mirel::agent
