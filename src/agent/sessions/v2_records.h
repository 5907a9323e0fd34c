#pragma once
// The records inside version-2 session files: the header that opens every event log, the events
// that follow it, and the materialized snapshot kept beside a log. Written as compact JSON in
// declaration order; every object nested in a payload or state comes out in ascending key order.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr std::uint32_t kV2EventLogFormatVersion = 2;

// Which log a header, event or snapshot belongs to.
struct V2LogIdentity {
  std::string scope;  // "session" or "workspace"
  std::string workspace_key;
  std::optional<std::string> session_id;  // present exactly for session logs

  static V2LogIdentity for_session(std::string workspace_key, std::string session_id) {
    return {"session", std::move(workspace_key), std::move(session_id)};
  }
  static V2LogIdentity for_workspace(std::string workspace_key) {
    return {"workspace", std::move(workspace_key), std::nullopt};
  }
};

struct EventLogHeader {
  std::string record_type = "header";
  std::uint32_t format_version = kV2EventLogFormatVersion;
  std::string scope;
  std::string workspace_key;
  std::optional<std::string> session_id;
  std::uint64_t created_at = 0;
};
MIREL_RECORD(EventLogHeader, "EventLogHeader", field(&EventLogHeader::record_type, "recordType", required),
             field(&EventLogHeader::format_version, "formatVersion", required),
             field(&EventLogHeader::scope, "scope", required),
             field(&EventLogHeader::workspace_key, "workspaceKey", required),
             field(&EventLogHeader::session_id, "sessionId", optional | omit_if_none),
             field(&EventLogHeader::created_at, "createdAt", required));

struct EventLogEvent {
  std::string record_type = "event";
  std::uint64_t seq = 0;
  std::string event_id;
  std::string kind;  // "legacy_baseline" or "state_patch"
  std::uint64_t created_at = 0;
  json::Value payload;
};
MIREL_RECORD(EventLogEvent, "EventLogEvent", field(&EventLogEvent::record_type, "recordType", required),
             field(&EventLogEvent::seq, "seq", required), field(&EventLogEvent::event_id, "eventId", required),
             field(&EventLogEvent::kind, "kind", required), field(&EventLogEvent::created_at, "createdAt", required),
             field(&EventLogEvent::payload, "payload", required));

struct MaterializedSnapshot {
  std::uint32_t format_version = kV2EventLogFormatVersion;
  std::string scope;
  std::string workspace_key;
  std::optional<std::string> session_id;
  std::uint64_t last_seq = 0;
  std::optional<std::uint64_t> log_bytes;  // the log length covering `last_seq`: where replay resumes
  std::uint64_t updated_at = 0;
  std::string digest;
  json::Value state;
};
MIREL_RECORD(MaterializedSnapshot, "MaterializedSnapshot",
             field(&MaterializedSnapshot::format_version, "formatVersion", required),
             field(&MaterializedSnapshot::scope, "scope", required),
             field(&MaterializedSnapshot::workspace_key, "workspaceKey", required),
             field(&MaterializedSnapshot::session_id, "sessionId", optional | omit_if_none),
             field(&MaterializedSnapshot::last_seq, "lastSeq", required),
             field(&MaterializedSnapshot::log_bytes, "logBytes", optional | omit_if_none),
             field(&MaterializedSnapshot::updated_at, "updatedAt", required),
             field(&MaterializedSnapshot::digest, "digest", required),
             field(&MaterializedSnapshot::state, "state", required));

inline constexpr std::string_view kLegacyBaselineKind = "legacy_baseline";
inline constexpr std::string_view kStatePatchKind = "state_patch";

Result<EventLogHeader> event_log_header_from_value(const json::Value& value);
Result<EventLogEvent> event_log_event_from_value(const json::Value& value);

// A new header for `identity`; `created_at` by the header creation-time rule of `state`.
EventLogHeader make_event_log_header(const V2LogIdentity& identity, std::uint64_t created_at);

// The creation time of a state: its own `createdAt`, else `session.createdAt` (each only when a
// non-negative integer), else `now_ms`.
std::uint64_t v2_state_created_at(const json::Value& state, std::uint64_t now_ms);

}  // namespace mirel::agent
