#pragma once
// Before every model round the provider-visible history is rebuilt so that the model sees either
// verified image evidence or an explicit "evidence unavailable" instruction in its place: tool
// batches with image evidence get their observation messages regenerated from the verified result,
// stale observation messages are dropped or isolated, and user images are reloaded and checked.
//
// Two passes share the per-turn observation cache: `recover_historical_tool_results` for sessions
// with committed history (its image decisions are recorded as `omitImage` changes of the history
// view, so later rounds decide the same way) and `recover_historical_observations` for sessions
// without a store (tool batches verified first, a notice when evidence was isolated).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/history/history_recovery_support.h"
#include "agent/history/history_view.h"
#include "agent/history/image_observations.h"
#include "agent/records/history_message.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr const char* kHistoryRecoveredNotice = "Historical context recovered; unavailable evidence was isolated.";

// The observation messages of one call's (request, result) pair: nullopt when the pair needs none.
// Logs the projected preview observation ids at DEBUG.
Result<std::optional<std::vector<AiConversationHistoryMessage>>> recover_batch_observations(
    const SessionImageServices& images, const std::vector<AiConversationHistoryMessage>& pair,
    std::string_view session_id, std::string_view observation_session, bool model_accepts_images);

// Recovery of committed history. Appends `omitImage` changes to `view`; on error the changes and
// cache entries already made stay.
Result<std::vector<AiConversationHistoryMessage>> recover_historical_tool_results(
    const SessionImageServices& images, const std::vector<AiConversationHistoryMessage>& history,
    std::string_view session_id, bool model_accepts_images, ObservationRecoveryCache& cache,
    const json::Value& session_document, HistoryViewState& view);

// What one agent turn keeps between recovery calls of sessions without a store.
struct ObservationRecoveryTurn {
  ObservationRecoveryCache cache;
  bool notice_emitted = false;
  // Shows the turn's "meta" notice (the caller builds the stream event from the text).
  std::function<void(std::string_view text)> push_notice;
};

// Recovery of a turn's history without a history view: batches verified first, evidence isolated
// in place, and one notice per turn (again only in a round that computed new cache entries).
Result<std::vector<AiConversationHistoryMessage>> recover_historical_observations(
    const SessionImageServices& images, const std::vector<AiConversationHistoryMessage>& history,
    std::string_view session_id, std::string_view message_id, bool images_enabled, ObservationRecoveryTurn& turn);

}  // namespace mirel::agent
