#pragma once
// Commits a model round's new history view revision into the session store and the turn, with its
// events, and puts the turn's pending provider input into its committed messages. The store, the
// event builder and the event sink are reached through HistoryViewCommitServices.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/history/history_view.h"
#include "agent/records/history_message.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// The turn's provider input prepared before the round: messages not yet in committed history.
struct PendingProviderInput {
  std::vector<std::pair<std::string, AiConversationHistoryMessage>> entries;  // (anchor identity, message)
  std::optional<std::string> user_message_id;
  std::optional<AiConversationHistoryMessage> prepared_user_message;
};

// What the commit reads and updates of the turn's completion state.
struct CommittedHistoryTurn {
  std::optional<std::string> store_workspace_key;  // present exactly when the session has committed history
  std::string session_id;
  std::string message_id;
  HistoryViewState history_view;
  json::Value session_document;
  std::vector<AiConversationHistoryMessage> committed_messages;
  std::optional<PendingProviderInput> pending_input;
  std::vector<json::Value> event_payloads;  // the serialisable forms of the turn's events so far
};

struct HistoryViewCommitServices {
  std::function<bool()> is_cancelled;
  // Writes the view (and the events) into the session store; the new committed session document.
  std::function<Result<json::Value>(std::string_view workspace_key, const HistoryViewState& view,
                                    const std::vector<json::Value>& events)>
      rebuild_history_view;
  // The serialisable form of a stream event made like the round-start event of the session and
  // message, with this type, no phase, no status and this `toolResult`.
  std::function<json::Value(std::string_view type, std::string_view session_id, std::string_view message_id,
                            const json::Value& tool_result)>
      build_event;
  std::function<void(const json::Value& event)> push_stream_event;
};

// Commits `view` when the turn has a store and the view has a new revision.
Status load_committed_history_view(CommittedHistoryTurn& turn, const HistoryViewState& view,
                                   const HistoryViewCommitServices& services);

// Inserts the pending input's messages (prepared user message first) into the committed messages
// at the place the reference messages give them; entries already committed are not inserted twice.
void merge_pending_input_entries(CommittedHistoryTurn& turn,
                                 const std::vector<AiConversationHistoryMessage>& reference_messages);

}  // namespace mirel::agent
