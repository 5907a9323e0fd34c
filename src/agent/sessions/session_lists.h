#pragma once
// Reading and editing the lists of a workspace document (`sessions`, `runs`, `deletedSessions`)
// and of a session (`messages`, `modelSwitchNotices`) in place, on JSON values only.
//
// A usable id is a JSON string that is not blank once Unicode white space is trimmed at both
// ends; the trimmed text is the id, compared byte for byte. An entry without one matches nothing.
// Removing operations keep the order of the entries that stay.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agent/sessions/session_result_records.h"
#include "core/json/value.h"

namespace mirel::agent {

// The usable id under `key` of an object, else none.
std::optional<std::string> usable_id(const json::Value& element, std::string_view key);
// `key` as a non-negative JSON integer, else 0.
std::uint64_t stored_time(const json::Value& element, std::string_view key);
// `updatedAt`, else `createdAt`, else 0.
std::uint64_t record_time(const json::Value& record);

void remove_entries_with_id(json::Value& list, std::string_view id);
void remove_session_runs(json::Value& runs, std::string_view session_id);
void drop_tombstoned_sessions(json::Value& sessions, const std::unordered_set<std::string>& ids);
void drop_tombstoned_runs(json::Value& runs, const std::unordered_set<std::string>& ids);
// Drops the sessions that have no non-empty `messages` array and whose id `run_session_ids` lacks.
void prune_empty_sessions(json::Value& sessions, const std::unordered_set<std::string>& run_session_ids);
// Drops the messages whose `id` is exactly a string of the session's `retiredMessageIds`.
void filter_retired_messages(json::Value& messages, const json::Value& session);
void retain_notices_after_messages(json::Value& notices, const std::set<std::string>& message_ids);

std::unordered_set<std::string> collect_json_object_ids(const json::Value& list);
std::unordered_set<std::string> collect_run_session_ids(const json::Value& runs);
std::set<std::string> message_id_set(const json::Value& messages);
// The first entry whose usable id equals `id`.
json::Value* find_entry_by_id(json::Value& list, std::string_view id);
bool contains_entry_id(const json::Value& first, const json::Value& second, std::string_view id);
std::vector<json::Value> session_runs(const json::Value& runs, std::string_view session_id);
std::optional<json::Value> latest_session_run(const json::Value& runs, std::string_view session_id);
std::optional<SessionRunSummary> latest_interrupted_run(const std::vector<SessionRunSummary>& runs);
std::set<std::string> referenced_image_asset_ids(const json::Value& messages);
bool has_other_active_user_message(const json::Value& messages, const std::optional<std::string>& message_id);

}  // namespace mirel::agent
