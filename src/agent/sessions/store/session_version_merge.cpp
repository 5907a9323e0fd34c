#include "agent/sessions/store/session_version_merge.h"

#include <array>
#include <set>
#include <string>
#include <vector>

#include "agent/history/history_view_sessions.h"
#include "agent/sessions/run_segments.h"
#include "agent/sessions/session_json.h"
#include "agent/sessions/session_lists.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kGuidanceInfix = ":guidance:";
constexpr std::array<std::string_view, 5> kProviderInputFields = {
    "providerVisibleContent", "contextInjection", "providerInputFrozen", "promptContract",
    "providerInputRequestAttemptId"};

json::Value* messages_of(json::Value& session) {
  if (!session.is_object()) return nullptr;
  auto found = session.find("messages");
  return found != session.end() && found->is_array() ? &*found : nullptr;
}
const json::Value* messages_of(const json::Value& session) {
  if (!session.is_object()) return nullptr;
  auto found = session.find("messages");
  return found != session.end() && found->is_array() ? &*found : nullptr;
}

const std::string* id_text(const json::Value& message) {
  if (!message.is_object()) return nullptr;
  auto found = message.find("id");
  return found != message.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

const json::Value& member_or_null(const json::Value& value, std::string_view key) {
  static const json::Value null_value;
  if (!value.is_object()) return null_value;
  auto found = value.find(key);
  return found == value.end() ? null_value : *found;
}

bool is_run_message(const std::string& id, const std::string& reply, const std::string& prefix) {
  return id == reply || id.starts_with(prefix);
}

void collect_guidance_bases(const json::Value* messages, std::set<std::string>& bases) {
  if (messages == nullptr) return;
  for (const json::Value& message : *messages) {
    const std::string* id = id_text(message);
    if (id == nullptr) continue;
    auto at = id->rfind(kGuidanceInfix);
    if (at != std::string::npos) bases.insert(id->substr(0, at));
  }
}

void append_run_entries(const json::Value& messages, const std::string& reply, std::vector<json::Value>& out) {
  for (json::Value& entry : collect_turn_runtime_history(messages, reply)) out.push_back(std::move(entry));
}

void insert_at(json::Value& messages, std::size_t index, const json::Value& message) {
  auto& items = messages.get_ref<json::Value::array_t&>();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), message);
}

// Step 3 of the merge: the guidance runs.
Status merge_guidance_runs(json::Value& target, const json::Value& incoming, std::set<std::string>& run_ids) {
  std::set<std::string> bases;
  collect_guidance_bases(messages_of(target), bases);
  collect_guidance_bases(messages_of(incoming), bases);
  for (const std::string& reply : bases) {
    json::Value* target_messages = messages_of(target);
    const json::Value* incoming_messages = messages_of(incoming);
    if (target_messages == nullptr || incoming_messages == nullptr) return fail(runtime_segment_conflict_error());
    auto has_reply = [&](const json::Value& list) {
      for (const json::Value& message : list)
        if (const std::string* id = id_text(message); id && *id == reply) return true;
      return false;
    };
    if (!has_reply(*target_messages) && !has_reply(*incoming_messages)) return fail(runtime_segment_conflict_error());
    std::vector<json::Value> lookup;
    append_run_entries(*incoming_messages, reply, lookup);
    append_run_entries(*target_messages, reply, lookup);
    auto incoming_segments = locate_run_segments(*incoming_messages, reply, lookup);
    if (!incoming_segments.ok()) return incoming_segments.failure();
    auto target_segments = locate_run_segments(*target_messages, reply, lookup);
    if (!target_segments.ok()) return target_segments.failure();
    auto merged = merge_runtime_prefix(collect_run_segments(*incoming_segments, *incoming_messages),
                                       collect_run_segments(*target_segments, *target_messages));
    if (!merged.ok()) return merged.failure();
    for (const RunSegment& segment : *incoming_segments) {
      const json::Value& message = (*incoming_messages)[segment.message_index];
      const json::Value& id = member_or_null(message, "id");
      bool present = false;
      for (const json::Value& candidate : *target_messages)
        present = present || member_or_null(candidate, "id") == id;
      if (!present) insert_at(*target_messages, segment.message_index, message);
    }
    auto assigned = assign_run_segment_histories(*target_messages, reply, *merged);
    if (!assigned.ok()) return assigned.failure();
    const std::string prefix = reply + std::string(kGuidanceInfix);
    for (const json::Value& message : *target_messages)
      if (const std::string* id = id_text(message); id && is_run_message(*id, reply, prefix)) run_ids.insert(*id);
  }
  return {};
}

}  // namespace

bool arbitrate_edit_revision(json::Value& target, const json::Value& incoming) {
  const std::uint64_t target_revision = stored_time(target, "historyEditRevision");
  const std::uint64_t incoming_revision = stored_time(incoming, "historyEditRevision");
  if (target_revision == incoming_revision) return false;
  if (incoming_revision > target_revision) target = incoming;
  return true;
}

Status merge_session_versions(json::Value& target, const json::Value& incoming) {
  if (arbitrate_edit_revision(target, incoming)) return {};
  MIREL_TRY(merge_history_views(target, incoming));
  std::set<std::string> run_ids;
  MIREL_TRY(merge_guidance_runs(target, incoming, run_ids));
  if (!incoming.is_object() || !incoming.contains("historyView")) return {};
  json::Value* target_messages = messages_of(target);
  const json::Value* incoming_messages = messages_of(incoming);
  if (target_messages == nullptr || incoming_messages == nullptr) return {};
  for (std::size_t j = 0; j < incoming_messages->size(); ++j) {
    const json::Value& message = (*incoming_messages)[j];
    const json::Value& id = member_or_null(message, "id");
    json::Value* counterpart = nullptr;
    for (json::Value& candidate : *target_messages)
      if (member_or_null(candidate, "id") == id) {
        counterpart = &candidate;
        break;
      }
    if (counterpart == nullptr) {
      insert_at(*target_messages, j, message);
      continue;
    }
    if (member_or_null(message, "providerInputFrozen") == true) {
      if (member_or_null(*counterpart, "providerInputFrozen") == true &&
          (!json_values_equal(member_or_null(*counterpart, "providerVisibleContent"),
                              member_or_null(message, "providerVisibleContent")) ||
           !json_values_equal(member_or_null(*counterpart, "contextInjection"),
                              member_or_null(message, "contextInjection"))))
        return fail("Agent history view: conflicting frozen user source");
      if (counterpart->is_object())
        for (std::string_view field : kProviderInputFields)
          if (message.contains(field)) (*counterpart)[std::string(field)] = message[std::string(field)];
    }
    if (const std::string* text = id_text(*counterpart); text && run_ids.contains(*text)) continue;
    if (!message.contains("runtimeHistory")) continue;
    if (runtime_history_is_prefix(*counterpart, message)) {
      if (counterpart->is_object()) (*counterpart)["runtimeHistory"] = message["runtimeHistory"];
    } else if (!runtime_history_is_prefix(message, *counterpart)) {
      return fail("Agent history view: conflicting runtime sources");
    }
  }
  return {};
}

}  // namespace mirel::agent
