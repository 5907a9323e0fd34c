#include "agent/sessions/store/workspace_merge.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "agent/sessions/approval_resolutions.h"
#include "agent/sessions/json_patch.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/session_lists.h"
#include "agent/sessions/store/session_version_merge.h"
#include "base/sha256.h"

namespace mirel::agent {
namespace {

const json::Value* list_of(const json::Value& document, std::string_view name) {
  if (!document.is_object()) return nullptr;
  auto found = document.find(name);
  return found != document.end() && found->is_array() ? &*found : nullptr;
}

// The old version's keys that the new one lacks.
void keep_missing_keys(json::Value& replacement, const json::Value& old) { fill_missing_fields(replacement, old); }

Status merge_session_rule(json::Value& existing, const json::Value& incoming) {
  if (arbitrate_edit_revision(existing, incoming)) return {};
  if (record_time(incoming) > record_time(existing)) {
    json::Value old = std::move(existing);
    existing = incoming;
    merge_session_messages(existing, old);
    merge_approval_resolutions(existing, old);
  } else {
    merge_session_messages(existing, incoming);
    merge_approval_resolutions(existing, incoming);
  }
  return {};
}

void merge_run_rule(json::Value& existing, const json::Value& incoming) {
  const int existing_rank = record_terminal_rank(existing);
  const int incoming_rank = record_terminal_rank(incoming);
  const bool incoming_wins = incoming_rank != existing_rank ? incoming_rank > existing_rank
                                                             : record_time(incoming) > record_time(existing);
  if (!incoming_wins) {
    fill_missing_fields(existing, incoming);
    return;
  }
  json::Value old = std::move(existing);
  existing = incoming;
  keep_missing_keys(existing, old);
}

// Merges the accumulated copy of each id into every session of `sessions` that carries that id.
Status merge_copies_into(json::Value& sessions, const std::unordered_map<std::string, json::Value>& copies) {
  if (!sessions.is_array()) return {};
  for (json::Value& session : sessions) {
    if (!session.is_object()) continue;
    auto id = session.find("id");
    if (id == session.end() || !id->is_string()) continue;
    auto copy = copies.find(id->get<std::string>());
    if (copy != copies.end()) MIREL_TRY(merge_session_versions(session, copy->second));
  }
  return {};
}

}  // namespace

int record_terminal_rank(const json::Value& record) {
  if (usable_id(record, "terminalCheckpointId")) return 3;
  auto status = usable_id(record, "status");
  if (status == "done" || status == "error" || status == "guided" || status == "failed" || status == "cancelled")
    return 2;
  if (status == "queued" || status == "steering" || status == "streaming" || status == "dispatching") return 0;
  auto phase = usable_id(record, "phase");
  if (phase == "failed" || phase == "blocked" || phase == "completed" || phase == "cancelled") return 2;
  return 1;
}

std::optional<std::string> tool_event_key(const json::Value& event) {
  if (auto call = usable_id(event, "toolCallId")) {
    auto phase = usable_id(event, "toolPhase");
    if (!phase) phase = usable_id(event, "kind");
    return "tool:" + *call + ":" + phase.value_or("");
  }
  if (auto id = usable_id(event, "id")) return "id:" + *id;
  return std::nullopt;
}

void fill_missing_fields(json::Value& target, const json::Value& other) {
  if (!target.is_object() || !other.is_object()) return;
  for (auto member = other.begin(); member != other.end(); ++member)
    if (!target.contains(member.key())) target[member.key()] = member.value();
}

void merge_tool_events(json::Value& target, const json::Value& other) {
  if (!target.is_object() || !other.is_object()) return;
  auto others = other.find("toolEvents");
  if (others == other.end() || !others->is_array()) return;
  if (!target.contains("toolEvents")) target["toolEvents"] = json::Value::array();
  json::Value& events = target["toolEvents"];
  if (!events.is_array()) return;
  std::unordered_set<std::string> keys;
  for (const json::Value& event : events)
    if (auto key = tool_event_key(event)) keys.insert(std::move(*key));
  for (const json::Value& event : *others) {
    auto key = tool_event_key(event);
    if (!key || !keys.insert(*key).second) continue;
    events.push_back(event);
  }
}

void merge_session_messages(json::Value& target, const json::Value& other) {
  if (!target.is_object()) return;
  const json::Value* others = list_of(other, "messages");
  if (others == nullptr) return;
  if (!target.contains("messages")) target["messages"] = json::Value::array();
  json::Value& messages = target["messages"];
  if (!messages.is_array()) return;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (auto id = usable_id(messages[i], "id")) index[*id] = i;
  for (const json::Value& message : *others) {
    auto id = usable_id(message, "id");
    auto found = id ? index.find(*id) : index.end();
    if (found == index.end()) {
      if (id) index[*id] = messages.size();
      messages.push_back(message);
      continue;
    }
    json::Value& kept = messages[found->second];
    if (record_terminal_rank(message) > record_terminal_rank(kept)) {
      json::Value old = std::move(kept);
      kept = message;
      keep_missing_keys(kept, old);
      merge_tool_events(kept, old);
    } else {
      fill_missing_fields(kept, message);
      merge_tool_events(kept, message);
    }
  }
}

Result<json::Value> merge_records_by_id(const std::vector<json::Value>& documents, std::string_view list_name) {
  json::Value output = json::Value::array();
  std::unordered_map<std::string, std::size_t> index;
  const bool sessions = list_name == "sessions";
  for (const json::Value& document : documents) {
    const json::Value* list = list_of(document, list_name);
    if (list == nullptr) continue;
    for (const json::Value& element : *list) {
      auto id = usable_id(element, "id");
      auto found = id ? index.find(*id) : index.end();
      if (found == index.end()) {
        if (id) index[*id] = output.size();
        output.push_back(element);
        continue;
      }
      if (sessions)
        MIREL_TRY(merge_session_rule(output[found->second], element));
      else
        merge_run_rule(output[found->second], element);
    }
  }
  return output;
}

Result<json::Value> apply_session_tombstones(std::string_view workspace_key, std::vector<json::Value> documents) {
  if (documents.empty()) return new_empty_workspace_document(workspace_key);
  std::stable_sort(documents.begin(), documents.end(), [](const json::Value& a, const json::Value& b) {
    return stored_time(a, "updatedAt") > stored_time(b, "updatedAt");
  });
  json::Value base = documents.front();

  std::unordered_map<std::string, json::Value> copies;
  for (const json::Value& document : documents) {
    const json::Value* sessions = list_of(document, "sessions");
    if (sessions == nullptr) continue;
    for (const json::Value& session : *sessions) {
      auto id = usable_id(session, "id");
      if (!id) continue;
      auto [copy, inserted] = copies.try_emplace(*id, session);
      if (!inserted) MIREL_TRY(merge_session_versions(copy->second, session));
    }
  }
  for (json::Value& document : documents)
    if (document.is_object() && document.contains("sessions")) MIREL_TRY(merge_copies_into(document["sessions"], copies));

  auto sessions = merge_records_by_id(documents, "sessions");
  if (!sessions.ok()) return sessions.failure();
  MIREL_TRY(merge_copies_into(*sessions, copies));
  auto runs = merge_records_by_id(documents, "runs");
  if (!runs.ok()) return runs.failure();

  json::Value tombstones = json::Value::array();
  std::unordered_map<std::string, std::size_t> tombstone_index;
  for (const json::Value& document : documents) {
    const json::Value* deleted = list_of(document, "deletedSessions");
    if (deleted == nullptr) continue;
    for (const json::Value& tombstone : *deleted) {
      auto id = usable_id(tombstone, "id");
      if (!id) continue;
      auto found = tombstone_index.find(*id);
      if (found == tombstone_index.end()) {
        tombstone_index[*id] = tombstones.size();
        tombstones.push_back(tombstone);
      } else if (stored_time(tombstone, "deletedAt") > stored_time(tombstones[found->second], "deletedAt")) {
        tombstones[found->second] = tombstone;
      }
    }
  }
  const auto deleted_ids = collect_json_object_ids(tombstones);
  drop_tombstoned_sessions(*sessions, deleted_ids);
  drop_tombstoned_runs(*runs, deleted_ids);
  prune_empty_sessions(*sessions, collect_run_session_ids(*runs));

  std::uint64_t updated_at = 0;
  for (const json::Value& document : documents) updated_at = std::max(updated_at, stored_time(document, "updatedAt"));

  std::string active;
  if (!sessions->empty()) {
    const auto remaining = collect_json_object_ids(*sessions);
    bool chosen = false;
    for (const json::Value& document : documents) {
      auto candidate = usable_id(document, "activeSessionId");
      if (candidate && remaining.contains(*candidate)) {
        active = *candidate;
        chosen = true;
        break;
      }
    }
    if (!chosen) active = usable_id((*sessions)[0], "id").value_or("");
  }

  if (!base.is_object()) return fail("AI session file must contain a JSON object");
  base["workspaceKey"] = std::string(workspace_key);
  base["activeSessionId"] = active;
  base["sessions"] = std::move(*sessions);
  base["runs"] = std::move(*runs);
  base["deletedSessions"] = std::move(tombstones);
  base["updatedAt"] = updated_at;
  return base;
}

Sha256Digest json_value_digest(const json::Value& value) {
  Sha256 hash;
  feed_json_value_digest(hash, value);
  return hash.finish();
}

void normalize_integral_numbers(json::Value& value) {
  // Iterative: stored values may nest deeply.
  std::vector<json::Value*> pending{&value};
  while (!pending.empty()) {
    json::Value* current = pending.back();
    pending.pop_back();
    if (current->is_array() || current->is_object()) {
      for (auto& child : *current) pending.push_back(&child);
    } else if (current->is_number_float()) {
      const double number = current->get<double>();
      if (!std::isfinite(number) || std::trunc(number) != number) continue;
      if (number < -9223372036854775808.0 || number >= 18446744073709551616.0) continue;
      if (number < 0)
        *current = static_cast<std::int64_t>(number);
      else
        *current = static_cast<std::uint64_t>(number);
    }
  }
}

}  // namespace mirel::agent
