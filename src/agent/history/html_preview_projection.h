#pragma once
// Turns one recorded tool call (request message, result message) into that pair followed by the
// observation messages that show its images again: the verified pixels, or for a model without
// image input a statement that no inspection took place. The whole projection fails with one
// reason text when anything about the batch, the typed observations or the stored pixels does not
// hold; single tool image assets that fail become evidence-unavailable instructions instead.

#include <optional>
#include <string_view>
#include <vector>

#include "agent/history/image_observations.h"
#include "agent/records/history_message.h"
#include "base/result.h"

namespace mirel::agent {

// nullopt: the messages need no projection and stay as they are.
Result<std::optional<std::vector<AiConversationHistoryMessage>>> project_html_preview_observations(
    const SessionImageServices& images, const std::vector<AiConversationHistoryMessage>& messages,
    std::string_view observation_session, bool model_reads_images, std::string_view session_id);

}  // namespace mirel::agent
