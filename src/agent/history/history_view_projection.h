#pragma once
// Ties the history view to the entries it talks about: the source reference of an entry, the
// building and recording of a change, and the projection of committed history through a view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/history/history_view.h"
#include "agent/records/history_message.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// The history digest of what the model is shown of an entry: its runtime entry when it has one,
// else role, content, image identities and context injection. Entry ids and report facts never
// enter it; a data URL is hashed as text.
Result<std::string> history_entry_digest(const AiConversationHistoryMessage& entry);

// {entryId or "legacy:" + digest, digest}.
Result<SourceRef> history_source_ref(const AiConversationHistoryMessage& entry);

// The SourceRefs of entries in order; stops at the first error.
Result<std::vector<SourceRef>> project_history_messages(const std::vector<AiConversationHistoryMessage>& entries);

// A change over a non-empty span, without occurrence or legacy checkpoint, with its id.
Result<HistoryViewChange> build_history_view_change(ChangeKind kind,
                                                    const std::vector<AiConversationHistoryMessage>& span,
                                                    std::vector<AiConversationHistoryMessage> replacement,
                                                    std::optional<std::string> scope = std::nullopt);

// Sets the legacy checkpoint and recomputes the id; on failure the change keeps its old id.
Status set_change_legacy_checkpoint(HistoryViewChange& change, std::string checkpoint_id);

// The `omitImage` change for image `occurrence` of `source`, shown as `replacement`.
Result<HistoryViewChange> image_omission_change(const AiConversationHistoryMessage& source,
                                                std::uint64_t occurrence,
                                                AiConversationHistoryMessage replacement);

// Appends the change (true), or leaves the view alone when it already holds that id (false).
// A different decision about the same sources, or an exhausted revision, is an error.
Result<bool> record_history_view_change(HistoryViewState& state, HistoryViewChange change);

// The committed history as the model sees it through the view. `current_user_entry_id` names the
// current user message when it is sent apart from the committed history. Changes nothing.
Result<std::vector<AiConversationHistoryMessage>> committed_history_projection(
    const HistoryViewState& state, const std::vector<AiConversationHistoryMessage>& committed,
    const json::Value& session_record, const std::optional<std::string>& current_user_entry_id = std::nullopt);

}  // namespace mirel::agent
