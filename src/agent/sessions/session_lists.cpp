#include "agent/sessions/session_lists.h"

#include <algorithm>

#include "base/utf.h"

namespace mirel::agent {
namespace {

template <class Drop>
void remove_if_in_place(json::Value& list, Drop drop) {
  if (!list.is_array()) return;
  auto& items = list.get_ref<json::Value::array_t&>();
  items.erase(std::remove_if(items.begin(), items.end(), drop), items.end());
}

bool is_image_asset_id(std::string_view text) {
  constexpr std::string_view kPrefix = "image-";
  if (text.size() != kPrefix.size() + 64 || !text.starts_with(kPrefix)) return false;
  return std::all_of(text.begin() + kPrefix.size(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::optional<std::string> trimmed_text(const json::Value& element, std::string_view key) {
  return usable_id(element, key);
}

}  // namespace

std::optional<std::string> usable_id(const json::Value& element, std::string_view key) {
  if (!element.is_object()) return std::nullopt;
  auto found = element.find(key);
  if (found == element.end() || !found->is_string()) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::uint64_t stored_time(const json::Value& element, std::string_view key) {
  if (!element.is_object()) return 0;
  auto found = element.find(key);
  if (found == element.end() || json::kind_of(*found) != json::Kind::unsigned_integer) return 0;
  return found->get<std::uint64_t>();
}

std::uint64_t record_time(const json::Value& record) {
  if (record.is_object()) {
    auto updated = record.find("updatedAt");
    if (updated != record.end() && json::kind_of(*updated) == json::Kind::unsigned_integer)
      return updated->get<std::uint64_t>();
  }
  return stored_time(record, "createdAt");
}

void remove_entries_with_id(json::Value& list, std::string_view id) {
  if (id.empty()) return;
  remove_if_in_place(list, [&](const json::Value& entry) { return usable_id(entry, "id") == id; });
}

void remove_session_runs(json::Value& runs, std::string_view session_id) {
  if (session_id.empty()) return;
  remove_if_in_place(runs, [&](const json::Value& run) { return usable_id(run, "sessionId") == session_id; });
}

void drop_tombstoned_sessions(json::Value& sessions, const std::unordered_set<std::string>& ids) {
  if (ids.empty()) return;
  remove_if_in_place(sessions, [&](const json::Value& session) {
    auto id = usable_id(session, "id");
    return id && ids.contains(*id);
  });
}

void drop_tombstoned_runs(json::Value& runs, const std::unordered_set<std::string>& ids) {
  if (ids.empty()) return;
  remove_if_in_place(runs, [&](const json::Value& run) {
    auto id = usable_id(run, "sessionId");
    return id && ids.contains(*id);
  });
}

void prune_empty_sessions(json::Value& sessions, const std::unordered_set<std::string>& run_session_ids) {
  remove_if_in_place(sessions, [&](const json::Value& session) {
    if (session.is_object()) {
      auto messages = session.find("messages");
      if (messages != session.end() && messages->is_array() && !messages->empty()) return false;
    }
    auto id = usable_id(session, "id");
    return !id || !run_session_ids.contains(*id);
  });
}

void filter_retired_messages(json::Value& messages, const json::Value& session) {
  if (!session.is_object()) return;
  auto retired = session.find("retiredMessageIds");
  if (retired == session.end() || !retired->is_array() || retired->empty()) return;
  std::unordered_set<std::string> ids;
  for (const json::Value& id : *retired)
    if (id.is_string()) ids.insert(id.get<std::string>());
  remove_if_in_place(messages, [&](const json::Value& message) {
    if (!message.is_object()) return false;
    auto id = message.find("id");
    return id != message.end() && id->is_string() && ids.contains(id->get_ref<const std::string&>());
  });
}

void retain_notices_after_messages(json::Value& notices, const std::set<std::string>& message_ids) {
  remove_if_in_place(notices, [&](const json::Value& notice) {
    if (!notice.is_object()) return true;
    auto after = notice.find("afterMessageId");
    return after == notice.end() || !after->is_string() || !message_ids.contains(after->get_ref<const std::string&>());
  });
}

std::unordered_set<std::string> collect_json_object_ids(const json::Value& list) {
  std::unordered_set<std::string> ids;
  if (list.is_array())
    for (const json::Value& entry : list)
      if (auto id = usable_id(entry, "id")) ids.insert(std::move(*id));
  return ids;
}

std::unordered_set<std::string> collect_run_session_ids(const json::Value& runs) {
  std::unordered_set<std::string> ids;
  if (runs.is_array())
    for (const json::Value& run : runs)
      if (auto id = usable_id(run, "sessionId")) ids.insert(std::move(*id));
  return ids;
}

std::set<std::string> message_id_set(const json::Value& messages) {
  std::set<std::string> ids;
  if (messages.is_array())
    for (const json::Value& message : messages) {
      if (!message.is_object()) continue;
      auto id = message.find("id");
      if (id != message.end() && id->is_string()) ids.insert(id->get<std::string>());
    }
  return ids;
}

json::Value* find_entry_by_id(json::Value& list, std::string_view id) {
  if (!list.is_array() || id.empty()) return nullptr;
  for (json::Value& entry : list)
    if (usable_id(entry, "id") == id) return &entry;
  return nullptr;
}

bool contains_entry_id(const json::Value& first, const json::Value& second, std::string_view id) {
  auto holds = [&](const json::Value& list) {
    if (!list.is_array()) return false;
    return std::any_of(list.begin(), list.end(), [&](const json::Value& entry) {
      if (!entry.is_object()) return false;
      auto found = entry.find("id");
      return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == id;
    });
  };
  return holds(first) || holds(second);
}

std::vector<json::Value> session_runs(const json::Value& runs, std::string_view session_id) {
  std::vector<json::Value> found;
  if (runs.is_array() && !session_id.empty())
    for (const json::Value& run : runs)
      if (usable_id(run, "sessionId") == session_id) found.push_back(run);
  return found;
}

std::optional<json::Value> latest_session_run(const json::Value& runs, std::string_view session_id) {
  const json::Value* latest = nullptr;
  std::uint64_t latest_time = 0;
  if (runs.is_array() && !session_id.empty())
    for (const json::Value& run : runs) {
      if (usable_id(run, "sessionId") != session_id) continue;
      const std::uint64_t time = stored_time(run, "updatedAt");
      if (latest == nullptr || time >= latest_time) {
        latest = &run;
        latest_time = time;
      }
    }
  if (latest == nullptr) return std::nullopt;
  return *latest;
}

std::optional<SessionRunSummary> latest_interrupted_run(const std::vector<SessionRunSummary>& runs) {
  const SessionRunSummary* latest = nullptr;
  for (const SessionRunSummary& run : runs)
    if (run.classification == "interrupted" && (latest == nullptr || run.updated_at >= latest->updated_at))
      latest = &run;
  if (latest == nullptr) return std::nullopt;
  return *latest;
}

std::set<std::string> referenced_image_asset_ids(const json::Value& messages) {
  std::set<std::string> ids;
  if (!messages.is_array()) return ids;
  for (const json::Value& message : messages) {
    if (!message.is_object()) continue;
    auto images = message.find("images");
    if (images == message.end() || !images->is_array()) continue;
    for (const json::Value& image : *images) {
      if (!image.is_object()) continue;
      auto asset = image.find("assetId");
      if (asset == image.end() || !asset->is_string()) continue;
      std::string_view trimmed = trim_unicode_whitespace(asset->get_ref<const std::string&>());
      if (is_image_asset_id(trimmed)) ids.insert(std::string(trimmed));
    }
  }
  return ids;
}

bool has_other_active_user_message(const json::Value& messages, const std::optional<std::string>& message_id) {
  if (!messages.is_array()) return false;
  for (const json::Value& message : messages) {
    if (trimmed_text(message, "role") != "user") continue;
    auto status = trimmed_text(message, "status");
    if (status == "queued" || status == "steering" || status == "dispatching") continue;
    auto id = usable_id(message, "id");
    if (message_id ? (!id || *id != *message_id) : id.has_value()) return true;
  }
  return false;
}

}  // namespace mirel::agent
