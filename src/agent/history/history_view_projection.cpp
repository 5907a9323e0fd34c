#include "agent/history/history_view_projection.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

#include "agent/history/history_digest.h"
#include "base/sha256.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

constexpr const char* kEmptySpan = "Agent history view: empty source span";
constexpr const char* kConflict = "Agent history view: conflicting decision for the same source";
constexpr const char* kExhausted = "Agent history view: revision exhausted";
constexpr const char* kPartialSpan = "Agent history view: partial committed span";
constexpr const char* kSourceChanged = "Agent history view: source changed; reload the session before retrying";

bool carries_uncertain_actions(ChangeKind kind) {
  return kind == ChangeKind::quarantine_batch || kind == ChangeKind::unavailable_result ||
         kind == ChangeKind::close_interrupted;
}

std::vector<WorkspaceToolCall> requested_tool_calls(const std::vector<AiConversationHistoryMessage>& span) {
  std::vector<WorkspaceToolCall> calls;
  for (const auto& entry : span) {
    if (!entry.runtime) continue;
    const auto* request = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolRequest>(&*entry.runtime);
    if (request && request->tool_calls) {
      calls.insert(calls.end(), request->tool_calls->begin(), request->tool_calls->end());
    }
  }
  return calls;
}

bool same_decision_target(const HistoryViewChange& a, const HistoryViewChange& b) {
  return a.kind == b.kind && a.scope == b.scope && a.sources == b.sources && a.occurrence == b.occurrence;
}

}  // namespace

Result<std::string> history_entry_digest(const AiConversationHistoryMessage& entry) {
  json::Value subject = json::Value::object();
  if (entry.runtime) {
    subject["runtime"] = serialize_runtime_history_entry(*entry.runtime);
  } else {
    subject["role"] = entry.role;
    subject["content"] = entry.content;
    json::Value images = json::Value::array();
    for (const auto& image : entry.images) {
      json::Value identity = json::Value::object();
      if (image.asset_id) {
        identity["assetId"] = *image.asset_id;
      } else {
        identity["sha256"] = sha256_hex(image.data_url);
      }
      identity["mimeType"] = image.mime_type;
      images.push_back(std::move(identity));
    }
    subject["images"] = std::move(images);
    subject["contextInjection"] = entry.context_injection ? *entry.context_injection : json::Value();
  }
  return history_json_digest(subject);
}

Result<SourceRef> history_source_ref(const AiConversationHistoryMessage& entry) {
  auto digest = history_entry_digest(entry);
  if (!digest) return fail(digest.error());
  SourceRef ref;
  ref.entry_id = entry.entry_id ? *entry.entry_id : "legacy:" + *digest;
  ref.digest = std::move(*digest);
  return ref;
}

Result<std::vector<SourceRef>> project_history_messages(const std::vector<AiConversationHistoryMessage>& entries) {
  std::vector<SourceRef> refs;
  refs.reserve(entries.size());
  for (const auto& entry : entries) {
    auto ref = history_source_ref(entry);
    if (!ref) return fail(ref.error());
    refs.push_back(std::move(*ref));
  }
  return refs;
}

Result<HistoryViewChange> build_history_view_change(ChangeKind kind,
                                                    const std::vector<AiConversationHistoryMessage>& span,
                                                    std::vector<AiConversationHistoryMessage> replacement,
                                                    std::optional<std::string> scope) {
  HistoryViewChange change;
  change.kind = kind;
  if (carries_uncertain_actions(kind)) change.uncertain_actions = requested_tool_calls(span);
  auto sources = project_history_messages(span);
  if (!sources) return fail(sources.error());
  if (sources->empty()) return fail(kEmptySpan);
  change.sources = std::move(*sources);
  change.scope = std::move(scope);
  change.replacement = std::move(replacement);
  auto id = history_view_change_id(change);
  if (!id) return fail(id.error());
  change.id = std::move(*id);
  return change;
}

Status set_change_legacy_checkpoint(HistoryViewChange& change, std::string checkpoint_id) {
  HistoryViewChange edited = change;
  edited.legacy_checkpoint_id = std::move(checkpoint_id);
  auto id = history_view_change_id(edited);
  if (!id) return fail(id.error());
  edited.id = std::move(*id);
  change = std::move(edited);
  return {};
}

Result<HistoryViewChange> image_omission_change(const AiConversationHistoryMessage& source,
                                                std::uint64_t occurrence,
                                                AiConversationHistoryMessage replacement) {
  auto change = build_history_view_change(ChangeKind::omit_image, {source}, {std::move(replacement)});
  if (!change) return change;
  if (occurrence > std::numeric_limits<std::uint32_t>::max()) {
    return fail("out of range integral type conversion attempted");
  }
  change->occurrence = static_cast<std::uint32_t>(occurrence);
  auto id = history_view_change_id(*change);
  if (!id) return fail(id.error());
  change->id = std::move(*id);
  return change;
}

Result<bool> record_history_view_change(HistoryViewState& state, HistoryViewChange change) {
  for (const auto& existing : state.changes) {
    if (existing.id == change.id) return false;
  }
  for (const auto& existing : state.changes) {
    if (same_decision_target(existing, change)) return fail(kConflict);
  }
  if (state.revision == std::numeric_limits<std::uint32_t>::max()) return fail(kExhausted);
  ++state.revision;
  state.changes.push_back(std::move(change));
  return true;
}

Result<std::vector<AiConversationHistoryMessage>> committed_history_projection(
    const HistoryViewState& state, const std::vector<AiConversationHistoryMessage>& committed,
    const json::Value& session_record, const std::optional<std::string>& current_user_entry_id) {
  std::unordered_set<std::string> excluded;
  if (session_record.is_object()) {
    auto messages = session_record.find("messages");
    if (messages != session_record.end() && messages->is_array()) {
      for (const auto& message : *messages) {
        auto flag = message.is_object() ? message.find("providerHistoryExcluded") : message.end();
        if (message.is_object() && flag != message.end() && flag->is_boolean() && flag->get<bool>()) {
          for (auto& id : stored_message_entry_ids(message)) excluded.insert(std::move(id));
        }
      }
    }
  }

  std::optional<std::string> omitted_user = current_user_entry_id;
  if (omitted_user && std::any_of(committed.begin(), committed.end(), [&](const auto& entry) {
        return entry.entry_id == omitted_user;
      })) {
    omitted_user.reset();
  }

  // The projection is kept as an order of slots over the committed entries and the replacement
  // entries of applied changes; each slot's SourceRef is computed once, at the first change that
  // needs refs, or when its replacement entry is inserted. Entries a change did not touch keep
  // their refs, and replacing a span moves slot numbers rather than whole messages.
  struct Slot {
    const AiConversationHistoryMessage* entry;
    SourceRef ref;
  };
  std::vector<Slot> slots;
  slots.reserve(committed.size());
  for (const auto& entry : committed) slots.push_back({&entry, {}});
  std::vector<std::uint32_t> order(committed.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  bool refs_ready = false;
  std::size_t rebased = 0;

  for (const auto& change : state.changes) {
    if (!excluded.empty() && std::any_of(change.sources.begin(), change.sources.end(),
                                         [&](const SourceRef& s) { return excluded.count(s.entry_id) > 0; })) {
      for (const auto& entry : change.replacement) {
        if (entry.entry_id) excluded.insert(*entry.entry_id);
      }
      continue;
    }
    if (change.kind == ChangeKind::omit_image || change.kind == ChangeKind::legacy_checkpoint_ignored ||
        (change.scope && !change.scope->empty())) {
      continue;
    }
    std::vector<const SourceRef*> needed;
    for (const auto& source : change.sources) {
      if (!omitted_user || source.entry_id != *omitted_user) needed.push_back(&source);
    }
    if (needed.empty()) continue;

    if (!refs_ready) {
      for (auto index : order) {
        auto ref = history_source_ref(*slots[index].entry);
        if (!ref) return fail(ref.error());
        slots[index].ref = std::move(*ref);
      }
      refs_ready = true;
    }
    auto ref_at = [&](std::size_t position) -> const SourceRef& { return slots[order[position]].ref; };
    std::size_t position = 0;
    while (position < order.size() && ref_at(position).entry_id != needed.front()->entry_id) ++position;
    if (position == order.size()) {
      bool any_present = std::any_of(change.sources.begin(), change.sources.end(), [&](const SourceRef& s) {
        return std::any_of(order.begin(), order.end(), [&](std::uint32_t i) { return slots[i].ref.entry_id == s.entry_id; });
      });
      if (any_present) return fail(kPartialSpan);
      continue;
    }
    if (order.size() - position < needed.size()) return fail(kSourceChanged);
    for (std::size_t i = 0; i < needed.size(); ++i) {
      if (ref_at(position + i) != *needed[i]) return fail(kSourceChanged);
    }

    std::vector<std::uint32_t> inserted;
    for (const auto& entry : change.replacement) {
      if (change.kind == ChangeKind::compact && omitted_user && entry.entry_id == omitted_user) continue;
      auto ref = history_source_ref(entry);
      if (!ref) return fail(ref.error());
      inserted.push_back(static_cast<std::uint32_t>(slots.size()));
      slots.push_back({&entry, std::move(*ref)});
    }
    if (omitted_user && needed.size() < change.sources.size()) ++rebased;

    auto span_begin = order.begin() + static_cast<std::ptrdiff_t>(position);
    order.erase(span_begin, span_begin + static_cast<std::ptrdiff_t>(needed.size()));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), inserted.begin(), inserted.end());
  }

  std::vector<AiConversationHistoryMessage> projection;
  projection.reserve(order.size());
  for (auto index : order) projection.push_back(*slots[index].entry);

  if (rebased > 0) {
    write_diagnostic_log("DEBUG", "AI history view retry compaction rebased session=" + state.session_id +
                                      " changes=" + std::to_string(rebased) +
                                      " omittedUser=" + (omitted_user ? *omitted_user : std::string("none")));
  }
  return projection;
}

}  // namespace mirel::agent
