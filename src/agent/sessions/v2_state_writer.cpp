#include "agent/sessions/v2_state_writer.h"

#include <sys/stat.h>

#include <optional>

#include "agent/sessions/json_patch.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_load_errors.h"
#include "agent/sessions/v2_state_digest.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"
#include "platform/system_error.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

constexpr V2LogReplayTexts kWriterReplayTexts{"V2 session event log header identity does not match its path",
                                              "V2 session event sequence mismatch while rebuilding: ", false};

std::uint64_t next_seq(std::uint64_t seq) { return seq == UINT64_MAX ? seq : seq + 1; }

Result<std::uint64_t> log_length(const fs::path& log_path) {
  struct stat info {};
  if (::stat(log_path.c_str(), &info) != 0)
    return fail("Unable to inspect v2 session event log: " + platform::last_system_error_text());
  return static_cast<std::uint64_t>(info.st_size);
}

MaterializedSnapshot snapshot_of(const V2LogIdentity& identity, json::Value state, std::string digest,
                                 std::uint64_t last_seq, std::uint64_t updated_at, std::uint64_t log_bytes) {
  MaterializedSnapshot snapshot;
  snapshot.scope = identity.scope;
  snapshot.workspace_key = identity.workspace_key;
  snapshot.session_id = identity.session_id;
  snapshot.last_seq = last_seq;
  snapshot.log_bytes = log_bytes;
  snapshot.updated_at = updated_at;
  snapshot.digest = std::move(digest);
  snapshot.state = std::move(state);
  return snapshot;
}

Result<MaterializedSnapshot> rebuild_from_log(const fs::path& log_path, const V2LogIdentity& identity,
                                              std::uint64_t updated_at) {
  auto scan = scan_v2_event_log(log_path);
  if (!scan.ok()) return scan.failure();
  if (scan->torn_tail) return fail("V2 session event log has an incomplete tail and no snapshot");
  auto replay = replay_v2_log_records(scan->records, identity, kWriterReplayTexts);
  if (!replay.ok()) return replay.failure();
  auto length = log_length(log_path);
  if (!length.ok()) return length.failure();
  auto digest = compute_v2_state_digest(replay->state);
  if (!digest.ok()) return digest.failure();
  return snapshot_of(identity, std::move(replay->state), std::move(*digest), replay->last_seq, updated_at, *length);
}

// Reads back what will be stored and replays it on a copy of the stored state.
Status verify_patch_payload(const json::Value& current, const json::Value& payload, const json::Value& new_state) {
  auto reread = json::parse(json::write_compact(payload));
  if (!reread.ok()) return fail("Unable to verify v2 session state patch: " + reread.error().message);
  auto patch = json_patch_from_value(*reread);
  if (!patch.ok()) return fail("Unable to verify v2 session state patch: " + patch.error().message);
  json::Value copy = current;
  MIREL_TRY(apply_session_patch(copy, *patch));
  if (!json_values_identical(copy, new_state)) return fail("V2 session state patch verification failed");
  return {};
}

struct CurrentState {
  MaterializedSnapshot snapshot;
  bool stale = false;  // differs from the snapshot file
};

}  // namespace

Result<V2LogReplay> replay_v2_log_records(const std::vector<json::Value>& records, const V2LogIdentity& identity,
                                          const V2LogReplayTexts& texts) {
  if (records.empty()) return fail(v2_missing_log_header_error());
  auto header = event_log_header_from_value(records.front());
  if (!header.ok()) return fail(v2_unreadable_log_header_error(header.error().message));
  if (!check_v2_log_header_identity(*header, identity).ok()) return fail(std::string(texts.header_identity));
  std::optional<json::Value> state;
  std::uint64_t prev = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    auto event = event_log_event_from_value(records[i]);
    if (!event.ok()) return fail("Unable to parse v2 session event record: " + event.error().message);
    const std::uint64_t expected = next_seq(prev);
    if ((texts.check_record_type && event->record_type != "event") || event->seq != expected)
      return fail(std::string(texts.sequence_mismatch) + "expected " + std::to_string(expected) + ", got " +
                  std::to_string(event->seq));
    if (event->kind == kLegacyBaselineKind) {
      if (state || event->seq != 1) return fail("V2 session event log contains a misplaced baseline");
      state = std::move(event->payload);
    } else if (event->kind == kStatePatchKind) {
      auto patch = json_patch_from_value(event->payload);
      if (!patch.ok()) return fail("Unable to parse v2 session state patch: " + patch.error().message);
      if (!state) return fail("V2 session event log contains a patch before its baseline");
      MIREL_TRY(apply_session_patch(*state, *patch));
    } else {
      return fail("V2 session event log contains unsupported event kind `" + event->kind + "`");
    }
    prev = event->seq;
  }
  if (!state) return fail("V2 session event log has no baseline");
  return V2LogReplay{std::move(*state), prev};
}

Result<MaterializedSnapshot> replay_v2_snapshot_tail(MaterializedSnapshot snapshot, const fs::path& log_path,
                                                     std::uint64_t updated_at) {
  if (!snapshot.log_bytes) return fail("V2 session snapshot is missing its event log offset");
  auto scan = scan_v2_event_log_from(log_path, *snapshot.log_bytes);
  if (!scan.ok()) return scan.failure();
  if (scan->torn_tail) return fail("V2 session event log has an incomplete tail after its snapshot");
  std::uint64_t prev = snapshot.last_seq;
  for (const json::Value& record : scan->records) {
    auto event = event_log_event_from_value(record);
    if (!event.ok()) return fail("Unable to parse v2 session event record: " + event.error().message);
    const std::uint64_t expected = next_seq(prev);
    if (event->record_type != "event" || event->seq != expected)
      return fail("V2 session snapshot replay sequence mismatch: expected " + std::to_string(expected) + ", got " +
                  std::to_string(event->seq));
    if (event->kind != kStatePatchKind) return fail("V2 session snapshot replay encountered a non-patch event");
    auto patch = json_patch_from_value(event->payload);
    if (!patch.ok()) return fail("Unable to parse v2 session state patch: " + patch.error().message);
    MIREL_TRY(apply_session_patch(snapshot.state, *patch));
    prev = event->seq;
  }
  auto length = log_length(log_path);
  if (!length.ok()) return length.failure();
  auto digest = compute_v2_state_digest(snapshot.state);
  if (!digest.ok()) return digest.failure();
  snapshot.last_seq = prev;
  snapshot.log_bytes = *length;
  snapshot.updated_at = updated_at;
  snapshot.digest = std::move(*digest);
  return snapshot;
}

Result<V2StateWriteResult> write_v2_session_state(const fs::path& log_path, const fs::path& snapshot_path,
                                                  const V2LogIdentity& identity, const json::Value& new_state,
                                                  std::uint64_t updated_at, const V2StateWriteOptions& options) {
  auto new_digest = compute_v2_state_digest(new_state);
  if (!new_digest.ok()) return new_digest.failure();
  MIREL_TRY(create_v2_log_directory(log_path));
  auto lock = lock_v2_log(log_path);
  if (!lock.ok()) return lock.failure();

  struct stat info {};
  bool log_present = ::stat(log_path.c_str(), &info) == 0;
  std::optional<EventLogHeader> header;
  if (log_present) {
    // A log left without one complete frame (a crash in its first append) holds nothing: it
    // counts as absent here and the append below starts it over.
    auto stored_header = read_v2_log_header_if_complete(log_path);
    if (!stored_header.ok()) return stored_header.failure();
    if (!stored_header->has_value()) log_present = false;
    else header = std::move(**stored_header);
  }

  auto stored_snapshot = read_v2_snapshot(snapshot_path);
  std::optional<MaterializedSnapshot> snapshot;
  if (!stored_snapshot.ok()) {
    if (!log_present) return stored_snapshot.failure();
  } else {
    snapshot = std::move(*stored_snapshot);
  }
  if (!log_present && snapshot) return fail("V2 session fact log is missing while its snapshot exists");

  std::optional<CurrentState> current;
  if (log_present) {
    MIREL_TRY(check_v2_log_header_identity(*header, identity));
    auto last_seq = read_v2_log_last_record(log_path);
    if (!last_seq.ok()) return last_seq.failure();
    const std::uint64_t log_seq = *last_seq;
    if (snapshot) {
      auto verified = verify_v2_snapshot(std::move(*snapshot), identity);
      snapshot.reset();
      if (verified.ok()) {
        snapshot = std::move(*verified);
      } else {
        // The loaders replay the log past a wrong snapshot; the writer does the same, or one bad
        // snapshot would block every later save of the session.
        const std::string line = "V2 session snapshot failed its check; rebuilding from the event log path=" +
                                 snapshot_path.string() + " error=" + verified.error().message;
        if (options.warn) options.warn(line);
        else write_diagnostic_log("WARN", line);
      }
    }
    if (snapshot && log_seq < snapshot->last_seq)
      return fail("V2 session fact log is behind its snapshot: log seq " + std::to_string(log_seq) +
                  ", snapshot seq " + std::to_string(snapshot->last_seq));
    if (snapshot && log_seq == snapshot->last_seq) {
      current = CurrentState{std::move(*snapshot), false};
    } else if (snapshot && snapshot->log_bytes) {
      auto replayed = replay_v2_snapshot_tail(std::move(*snapshot), log_path, updated_at);
      if (!replayed.ok()) return replayed.failure();
      if (replayed->last_seq != log_seq)
        return fail("V2 session snapshot replay ended at seq " + std::to_string(replayed->last_seq) + ", expected " +
                    std::to_string(log_seq));
      current = CurrentState{std::move(*replayed), true};
    } else {
      auto rebuilt = rebuild_from_log(log_path, identity, updated_at);
      if (!rebuilt.ok()) return rebuilt.failure();
      current = CurrentState{std::move(*rebuilt), true};
    }
  }

  if (current && current->snapshot.digest == *new_digest && json_values_identical(current->snapshot.state, new_state)) {
    if (!options.defer_snapshot && current->stale) MIREL_TRY(write_v2_snapshot(snapshot_path, current->snapshot));
    return V2StateWriteResult{*new_digest, current->snapshot.last_seq};
  }

  const Clock& clock = options.clock ? *options.clock : system_clock();
  const std::uint64_t header_created_at = v2_state_created_at(new_state, clock.wall_ms());
  EventLogEvent event;
  if (!current) {
    event.kind = std::string(kLegacyBaselineKind);
    event.seq = 1;
    event.payload = new_state;
  } else {
    JsonPatch patch = diff_session_state(current->snapshot.state, new_state);
    if (patch.empty()) return fail("V2 session state digest changed without a semantic patch");
    event.kind = std::string(kStatePatchKind);
    event.seq = next_seq(current->snapshot.last_seq);
    event.payload = json_patch_to_value(patch);
    MIREL_TRY(verify_patch_payload(current->snapshot.state, event.payload, new_state));
  }
  event.event_id = v2_event_id(identity, event.seq, *new_digest);
  event.created_at = std::max(updated_at, header_created_at);
  MIREL_TRY(append_v2_event(log_path, make_event_log_header(identity, header_created_at), event));

  if (!options.defer_snapshot || event.seq == 1 || event.seq % 16 == 0) {
    auto length = log_length(log_path);
    if (!length.ok()) return length.failure();
    MIREL_TRY(write_v2_snapshot(snapshot_path,
                                snapshot_of(identity, new_state, *new_digest, event.seq, updated_at, *length)));
  }
  return V2StateWriteResult{*new_digest, event.seq};
}

}  // namespace mirel::agent
