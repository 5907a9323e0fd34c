#include "agent/sessions/v2_records.h"

namespace mirel::agent {
namespace {

std::optional<std::uint64_t> non_negative_integer(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  const json::Kind kind = json::kind_of(*found);
  if (kind != json::Kind::unsigned_integer) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

Result<EventLogHeader> event_log_header_from_value(const json::Value& value) {
  return json::decode<EventLogHeader>(value);
}

Result<EventLogEvent> event_log_event_from_value(const json::Value& value) {
  return json::decode<EventLogEvent>(value);
}

EventLogHeader make_event_log_header(const V2LogIdentity& identity, std::uint64_t created_at) {
  EventLogHeader header;
  header.scope = identity.scope;
  header.workspace_key = identity.workspace_key;
  header.session_id = identity.session_id;
  header.created_at = created_at;
  return header;
}

std::uint64_t v2_state_created_at(const json::Value& state, std::uint64_t now_ms) {
  if (auto own = non_negative_integer(state, "createdAt")) return *own;
  if (state.is_object()) {
    auto session = state.find("session");
    if (session != state.end())
      if (auto nested = non_negative_integer(*session, "createdAt")) return *nested;
  }
  return now_ms;
}

}  // namespace mirel::agent
