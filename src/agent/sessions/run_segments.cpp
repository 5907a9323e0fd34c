#include "agent/sessions/run_segments.h"

#include <optional>

#include "agent/records/runtime_history.h"
#include "core/json/value_equality.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kGuidanceInfix = ":guidance:";

const std::string* string_member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

bool member_is(const json::Value& value, std::string_view key, std::string_view expected) {
  const std::string* text = string_member(value, key);
  return text != nullptr && *text == expected;
}

const json::Value* history_of(const json::Value& message) {
  if (!message.is_object()) return nullptr;
  auto found = message.find("runtimeHistory");
  return found != message.end() && found->is_array() ? &*found : nullptr;
}

bool belongs_to_guidance(const json::Value& entry, std::string_view guidance) {
  const std::string* kind = string_member(entry, "kind");
  if (kind == nullptr) return false;
  if (*kind == "assistantCheckpoint")
    return member_is(entry, "checkpointId", "guidance-checkpoint-" + std::string(guidance));
  if (*kind == "runtimeInstruction")
    return member_is(entry, "instructionId", "guidance-prior-" + std::string(guidance));
  if (*kind == "userGuidance") return member_is(entry, "guidanceId", guidance);
  return false;
}

bool is_run_message_id(const std::string& id, std::string_view reply_id, const std::string& prefix) {
  return id == reply_id || id.starts_with(prefix);
}

std::optional<json::Value> normalized_entry(const json::Value& entry) {
  auto parsed = deserialize_runtime_history_entry(entry);
  if (!parsed.ok()) return std::nullopt;
  return serialize_runtime_history_entry(*parsed);
}

}  // namespace

std::string runtime_segment_conflict_error() {
  return "Agent history view: source_conflict: runtime segment identity or ordered facts changed";
}

Result<std::vector<RunSegment>> locate_run_segments(const json::Value& messages, std::string_view reply_id,
                                                    const std::vector<json::Value>& entries) {
  std::vector<RunSegment> segments;
  if (!messages.is_array()) return segments;
  std::optional<std::size_t> reply_index;
  for (std::size_t i = 0; i < messages.size() && !reply_index; ++i)
    if (member_is(messages[i], "id", reply_id)) reply_index = i;
  if (!reply_index) return segments;
  if (!member_is(messages[*reply_index], "role", "assistant")) return fail(runtime_segment_conflict_error());
  segments.push_back({*reply_index, 0});
  const std::string prefix = std::string(reply_id) + std::string(kGuidanceInfix);
  for (std::size_t g = 0; g < messages.size(); ++g) {
    const std::string* id = string_member(messages[g], "id");
    if (id == nullptr || !id->starts_with(prefix)) continue;
    if (id->size() == prefix.size() || !member_is(messages[g], "role", "assistant") || entries.empty())
      return fail(runtime_segment_conflict_error());
    const std::string guidance = id->substr(prefix.size());
    std::optional<std::size_t> start;
    for (std::size_t d = 0; d < entries.size() && !start; ++d)
      if (member_is(entries[d], "kind", "userGuidance") && member_is(entries[d], "guidanceId", guidance)) start = d;
    if (!start) return fail(runtime_segment_conflict_error());
    while (*start > 0 && belongs_to_guidance(entries[*start - 1], guidance)) --*start;
    const RunSegment& last = segments.back();
    if (g <= last.message_index || (segments.size() > 1 && *start <= last.entry_start))
      return fail(runtime_segment_conflict_error());
    segments.push_back({g, *start});
  }
  return segments;
}

Result<std::string> assign_run_segment_histories(json::Value& messages, std::string_view reply_id,
                                                 const std::vector<json::Value>& entries) {
  auto segments = locate_run_segments(messages, reply_id, entries);
  if (!segments.ok()) return segments.failure();
  std::string last_id(reply_id);
  for (std::size_t k = 0; k < segments->size(); ++k) {
    const std::size_t begin = (*segments)[k].entry_start;
    const std::size_t end = k + 1 < segments->size() ? (*segments)[k + 1].entry_start : entries.size();
    if (end < begin || end > entries.size()) return fail(runtime_segment_conflict_error());
    json::Value& message = messages[(*segments)[k].message_index];
    json::Value slice = json::Value::array();
    for (std::size_t i = begin; i < end; ++i) slice.push_back(entries[i]);
    message["runtimeHistory"] = std::move(slice);
    const std::string* id = string_member(message, "id");
    if (id == nullptr) return fail(runtime_segment_conflict_error());
    last_id = *id;
  }
  return last_id;
}

Result<std::string> merge_turn_runtime_into_segments(json::Value& messages, std::string_view reply_id,
                                                     const std::vector<json::Value>& turn_entries) {
  if (!messages.is_array()) messages = json::Value::array();
  bool has_reply = false;
  for (const json::Value& message : messages) has_reply = has_reply || member_is(message, "id", reply_id);
  if (!has_reply) {
    json::Value reply = json::Value::object();
    reply["id"] = std::string(reply_id);
    reply["role"] = "assistant";
    reply["content"] = "";
    reply["createdAt"] = 0;
    reply["status"] = "streaming";
    messages.push_back(std::move(reply));
  }
  std::vector<json::Value> lookup = turn_entries;
  for (json::Value& entry : collect_turn_runtime_history(messages, reply_id)) lookup.push_back(std::move(entry));
  auto segments = locate_run_segments(messages, reply_id, lookup);
  if (!segments.ok()) return segments.failure();
  auto merged = merge_runtime_prefix(collect_run_segments(*segments, messages), turn_entries);
  if (!merged.ok()) return merged.failure();
  return assign_run_segment_histories(messages, reply_id, *merged);
}

std::vector<json::Value> collect_turn_runtime_history(const json::Value& messages, std::string_view reply_id) {
  std::vector<json::Value> entries;
  if (!messages.is_array()) return entries;
  const std::string prefix = std::string(reply_id) + std::string(kGuidanceInfix);
  for (const json::Value& message : messages) {
    const std::string* id = string_member(message, "id");
    if (id == nullptr || !is_run_message_id(*id, reply_id, prefix)) continue;
    if (const json::Value* history = history_of(message))
      for (const json::Value& entry : *history) entries.push_back(entry);
  }
  return entries;
}

std::vector<json::Value> collect_run_segments(const std::vector<RunSegment>& segments, const json::Value& messages) {
  std::vector<json::Value> entries;
  for (const RunSegment& segment : segments)
    if (const json::Value* history = history_of(messages[segment.message_index]))
      for (const json::Value& entry : *history) entries.push_back(entry);
  return entries;
}

std::optional<std::string> first_segment_message_id(const json::Value& messages,
                                                    const std::vector<RunSegment>& segments) {
  for (const RunSegment& segment : segments)
    if (const std::string* id = string_member(messages[segment.message_index], "id")) return *id;
  return std::nullopt;
}

bool runtime_entries_are_prefix(const std::vector<json::Value>& a, const std::vector<json::Value>& b) {
  if (b.size() < a.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (json::json_values_equal(a[i], b[i])) continue;
    auto left = normalized_entry(a[i]);
    auto right = normalized_entry(b[i]);
    if (!left || !right || *left != *right) return false;
  }
  return true;
}

Result<std::vector<json::Value>> merge_runtime_prefix(const std::vector<json::Value>& a,
                                                      const std::vector<json::Value>& b) {
  if (runtime_entries_are_prefix(a, b)) return b;
  if (runtime_entries_are_prefix(b, a)) return a;
  return fail(runtime_segment_conflict_error());
}

}  // namespace mirel::agent
