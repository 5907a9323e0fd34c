#pragma once
// The history view of a session: the durable list of decisions (compactions, quarantined or
// unavailable results, omitted images, closed interruptions) that change what the model is shown
// of the committed history without rewriting it. It lives in the session record under
// `historyView`. Every reader goes through `read_history_view_state`, which refuses a view that
// breaks the identity rules (revision = number of changes, change ids = their recomputed digests).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/history_message.h"
#include "agent/records/runtime_history.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent {

inline constexpr std::uint32_t kHistoryViewSchema = 1;

// One entry of a change's source span: its entry id and content digest.
struct SourceRef {
  std::string entry_id;
  std::string digest;
  friend bool operator==(const SourceRef&, const SourceRef&) = default;
};

MIREL_RECORD(SourceRef, "SourceRef",
             field(&SourceRef::entry_id, "entryId", required),
             field(&SourceRef::digest, "digest", required));

enum class ChangeKind {
  restore_projection,
  quarantine_batch,
  unavailable_result,
  omit_image,
  compact,
  close_interrupted,
  legacy_checkpoint_ignored,
};

MIREL_ENUM(ChangeKind, "ChangeKind",
           variant(ChangeKind::restore_projection, "restoreProjection"),
           variant(ChangeKind::quarantine_batch, "quarantineBatch"),
           variant(ChangeKind::unavailable_result, "unavailableResult"),
           variant(ChangeKind::omit_image, "omitImage"),
           variant(ChangeKind::compact, "compact"),
           variant(ChangeKind::close_interrupted, "closeInterrupted"),
           variant(ChangeKind::legacy_checkpoint_ignored, "legacyCheckpointIgnored"));

// The wire name of a kind ("omitImage").
std::string_view change_kind_name(ChangeKind kind);

// One recorded decision about a contiguous run of provider-visible entries.
struct HistoryViewChange {
  std::string id;
  ChangeKind kind = ChangeKind::compact;
  std::vector<SourceRef> sources;
  std::optional<std::string> scope;
  std::vector<AiConversationHistoryMessage> replacement;
  std::optional<std::uint32_t> occurrence;
  std::vector<WorkspaceToolCall> uncertain_actions;
  std::optional<std::string> legacy_checkpoint_id;
  friend bool operator==(const HistoryViewChange&, const HistoryViewChange&) = default;
};

MIREL_RECORD(HistoryViewChange, "HistoryViewChange",
             field(&HistoryViewChange::id, "id", required),
             field(&HistoryViewChange::kind, "kind", required),
             field(&HistoryViewChange::sources, "sources", required),
             field(&HistoryViewChange::scope, "scope", optional),
             field(&HistoryViewChange::replacement, "replacement", required),
             field(&HistoryViewChange::occurrence, "occurrence", optional | with_default),
             field(&HistoryViewChange::uncertain_actions, "uncertainActions", with_default),
             field(&HistoryViewChange::legacy_checkpoint_id, "legacyCheckpointId", optional | with_default));

struct HistoryViewState {
  std::uint32_t schema = kHistoryViewSchema;
  std::string session_id;
  std::uint32_t revision = 0;
  std::vector<HistoryViewChange> changes;
  friend bool operator==(const HistoryViewState&, const HistoryViewState&) = default;
};

MIREL_RECORD(HistoryViewState, "HistoryViewState",
             field(&HistoryViewState::schema, "schema", required),
             field(&HistoryViewState::session_id, "sessionId", required),
             field(&HistoryViewState::revision, "revision", required),
             field(&HistoryViewState::changes, "changes", required));

// Schema 1, the given session, revision 0, no changes.
HistoryViewState empty_history_view(std::string session_id);

// The history digest of the change's other seven members (absent optionals as null).
Result<std::string> history_view_change_id(const HistoryViewChange& change);

// Checks schema, session identity, revision and every change's identity.
Status validate_history_view_state(const HistoryViewState& state, std::string_view session_id);

// The view stored in a session record: the empty view when the record has no `historyView`,
// else the stored one once it reads and validates. A present null does not read.
Result<HistoryViewState> read_history_view_state(const json::Value& session_record,
                                                 std::string_view session_id);

json::Value serialize_history_view_state(const HistoryViewState& state);
json::Value serialize_history_view_change(const HistoryViewChange& change);

// The entry ids of one stored session message: "message:{id}:{role}", then
// "runtime:{kind}:{key}" per readable `runtimeHistory` element, in order.
std::vector<std::string> stored_message_entry_ids(const json::Value& message);

}  // namespace mirel::agent
