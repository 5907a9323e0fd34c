#include "agent/sessions/run_events/run_events.h"

#include <array>


namespace mirel::agent {
namespace {

constexpr std::array<std::string_view, 8> kUnrecordedTypes = {
    "delta",         "thinking_delta",         "image_generated",         "runtime_history",
    "model_round_start", "history_view_committed", "provider_input_prepared", "image_generation_progress"};

void copy_text(json::Value& record, std::string_view key, const std::optional<std::string>& value) {
  if (value) record[std::string(key)] = *value;
}

void copy_value(json::Value& record, std::string_view key, const std::optional<json::Value>& value) {
  if (value) record[std::string(key)] = *value;
}

bool holds_retired(const json::Value& session, std::string_view message_id) {
  auto retired = session.find("retiredMessageIds");
  if (retired == session.end() || !retired->is_array()) return false;
  for (const json::Value& id : *retired)
    if (id.is_string() && id.get_ref<const std::string&>() == message_id) return true;
  return false;
}

}  // namespace

std::optional<json::Value> run_event_from_stream_event(std::string_view terminal_checkpoint_id,
                                                       std::uint64_t checkpoint_time, std::uint64_t position,
                                                       const AiAgentStreamEvent& event) {
  for (std::string_view skipped : kUnrecordedTypes)
    if (event.type == skipped) return std::nullopt;
  json::Value record = json::Value::object();
  record["id"] = std::string(terminal_checkpoint_id) + "-event-" + std::to_string(position);
  record["type"] = event.type;
  record["createdAt"] = checkpoint_time;
  copy_text(record, "turnId", event.turn_id);
  copy_text(record, "phase", event.phase);
  copy_text(record, "outcome", event.outcome);
  copy_text(record, "text", event.text);
  copy_text(record, "error", event.error);
  copy_text(record, "model", event.model);
  copy_text(record, "reasoningEffort", event.reasoning_effort);
  copy_text(record, "toolName", event.tool_name);
  copy_text(record, "pluginName", event.plugin_name);
  copy_text(record, "toolCallId", event.tool_call_id);
  copy_text(record, "toolActionKey", event.tool_action_key);
  copy_text(record, "toolPhase", event.tool_phase);
  if (event.tool_ok) record["toolOk"] = *event.tool_ok;
  copy_value(record, "blocker", event.blocker);
  copy_value(record, "pluginTool", event.plugin_tool);
  copy_value(record, "skillRead", event.skill_read);
  copy_value(record, "report", event.report);
  if (event.modified_files && event.modified_files->is_array()) {
    json::Value paths = json::Value::array();
    for (const json::Value& change : *event.modified_files) {
      auto path = change.is_object() ? change.find("path") : change.end();
      if (change.is_object() && path != change.end() && path->is_string()) paths.push_back(*path);
    }
    record["modifiedFiles"] = std::move(paths);
  }
  return record;
}

json::Value run_events_from_stream_events(std::string_view terminal_checkpoint_id, std::uint64_t checkpoint_time,
                                          const std::vector<AiAgentStreamEvent>& events) {
  json::Value records = json::Value::array();
  for (std::uint64_t position = 0; position < events.size(); ++position)
    if (auto record = run_event_from_stream_event(terminal_checkpoint_id, checkpoint_time, position, events[position]))
      records.push_back(std::move(*record));
  return records;
}

std::vector<json::Value> generated_image_entries(const std::vector<AiAgentStreamEvent>& events) {
  std::vector<json::Value> entries;
  for (const AiAgentStreamEvent& event : events) {
    if (event.type != "image_generated" || !event.image) continue;
    entries.push_back({{"id", event.image->id},
                       {"assetId", event.image->asset_id},
                       {"name", event.image->name},
                       {"mimeType", event.image->mime_type}});
  }
  return entries;
}

bool user_message_retired(const json::Value& session, std::string_view session_id, std::string_view user_message_id,
                          const std::vector<AiAgentStreamEvent>& events) {
  if (!session.is_object()) return false;
  auto id = session.find("id");
  if (id == session.end() || !id->is_string() || id->get_ref<const std::string&>() != session_id) return false;
  if (holds_retired(session, user_message_id)) return true;
  for (const AiAgentStreamEvent& event : events) {
    if (event.type != "provider_input_prepared") continue;
    if (!event.tool_result || !event.tool_result->is_object()) return false;
    auto model_result = event.tool_result->find("modelResult");
    if (model_result == event.tool_result->end() || !model_result->is_object()) return false;
    auto prepared = model_result->find("userMessageId");
    return prepared != model_result->end() && prepared->is_string() &&
           holds_retired(session, prepared->get_ref<const std::string&>());
  }
  return false;
}

}  // namespace mirel::agent
