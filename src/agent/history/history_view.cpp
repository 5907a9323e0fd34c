#include "agent/history/history_view.h"

#include <unordered_set>
#include <utility>

#include "agent/history/history_digest.h"

namespace mirel::agent {
namespace {

constexpr const char* kIncompatible = "Agent history view: incompatible version or session identity";
constexpr const char* kInvalidDecision = "Agent history view: invalid committed decision";
constexpr const char* kInvalidSaved =
    "Agent history view: invalid saved history; preserve/export the session and retry with a compatible version";

const std::string* string_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The key that names a stored runtime entry inside its kind.
const std::string* runtime_entry_key(const json::Value& entry, const std::string& kind) {
  if (kind == "userGuidance") return string_member(entry, "guidanceId");
  if (kind == "runtimeInstruction") return string_member(entry, "instructionId");
  if (kind == "assistantCheckpoint") return string_member(entry, "checkpointId");
  if (kind == "userChoiceRequest" || kind == "userChoiceResult") {
    auto nested = entry.find(kind == "userChoiceRequest" ? "request" : "result");
    if (nested == entry.end()) return nullptr;
    return string_member(*nested, "toolCallId");
  }
  return string_member(entry, "toolCallId");
}

}  // namespace

std::string_view change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::restore_projection: return "restoreProjection";
    case ChangeKind::quarantine_batch: return "quarantineBatch";
    case ChangeKind::unavailable_result: return "unavailableResult";
    case ChangeKind::omit_image: return "omitImage";
    case ChangeKind::compact: return "compact";
    case ChangeKind::close_interrupted: return "closeInterrupted";
    case ChangeKind::legacy_checkpoint_ignored: return "legacyCheckpointIgnored";
  }
  return "compact";
}

HistoryViewState empty_history_view(std::string session_id) {
  HistoryViewState state;
  state.session_id = std::move(session_id);
  return state;
}

json::Value serialize_history_view_change(const HistoryViewChange& change) {
  return json::encode(change);
}

json::Value serialize_history_view_state(const HistoryViewState& state) { return json::encode(state); }

Result<std::string> history_view_change_id(const HistoryViewChange& change) {
  json::Value members = serialize_history_view_change(change);
  members.erase("id");
  return history_json_digest(members);
}

Status validate_history_view_state(const HistoryViewState& state, std::string_view session_id) {
  if (state.schema != kHistoryViewSchema || state.session_id != session_id ||
      state.revision != state.changes.size()) {
    return fail(kIncompatible);
  }
  std::unordered_set<std::string> seen;
  for (const auto& change : state.changes) {
    if (change.sources.empty() || !seen.insert(change.id).second) return fail(kInvalidDecision);
    auto id = history_view_change_id(change);
    if (!id) return fail(id.error());
    if (*id != change.id) return fail(kInvalidDecision);
    if (change.kind == ChangeKind::omit_image &&
        (!change.occurrence || change.replacement.size() != 1)) {
      return fail(kInvalidDecision);
    }
  }
  return {};
}

Result<HistoryViewState> read_history_view_state(const json::Value& session_record,
                                                 std::string_view session_id) {
  if (!session_record.is_object()) return empty_history_view(std::string(session_id));
  auto member = session_record.find("historyView");
  if (member == session_record.end()) return empty_history_view(std::string(session_id));
  auto state = json::decode<HistoryViewState>(*member);
  if (!state) return fail(kInvalidSaved);
  if (auto status = validate_history_view_state(*state, session_id); !status) return fail(status.error());
  return std::move(*state);
}

std::vector<std::string> stored_message_entry_ids(const json::Value& message) {
  std::vector<std::string> ids;
  const std::string* id = string_member(message, "id");
  const std::string* role = string_member(message, "role");
  if (id && role) ids.push_back("message:" + *id + ":" + *role);
  if (!message.is_object()) return ids;
  auto history = message.find("runtimeHistory");
  if (history == message.end() || !history->is_array()) return ids;
  for (const auto& entry : *history) {
    const std::string* kind = string_member(entry, "kind");
    if (!kind) continue;
    if (const std::string* key = runtime_entry_key(entry, *kind)) {
      ids.push_back("runtime:" + *kind + ":" + *key);
    }
  }
  return ids;
}

}  // namespace mirel::agent
