#pragma once
// Bringing a version-2 event log and its snapshot up to a new state, and bringing a snapshot
// forward by the events appended after it.
//
// The writer appends at most one event per call: a "legacy_baseline" holding the whole state for
// a new log, else a "state_patch" with the edits from the stored state. A patch is checked on a
// copy of the stored state before it is appended, so a wrong event never reaches the log.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/sessions/v2_records.h"
#include "base/clock.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct V2StateWriteOptions {
  // Rewrite the snapshot only at seq 1 and every sixteenth seq; the rest is found by replay.
  bool defer_snapshot = false;
  const Clock* clock = nullptr;  // the header's creation time when the state has none; system clock if unset
  // Receives the WARN line of a snapshot that failed its check; the diagnostic log if unset.
  std::function<void(std::string_view)> warn;
};

struct V2StateWriteResult {
  std::string digest;  // of the new state
  std::uint64_t seq = 0;  // of the log's last event
};

Result<V2StateWriteResult> write_v2_session_state(const std::filesystem::path& log_path,
                                                  const std::filesystem::path& snapshot_path,
                                                  const V2LogIdentity& identity, const json::Value& new_state,
                                                  std::uint64_t updated_at, const V2StateWriteOptions& options = {});

// `snapshot` must have passed `verify_v2_snapshot`. Reads the frames from its `logBytes` on.
Result<MaterializedSnapshot> replay_v2_snapshot_tail(MaterializedSnapshot snapshot,
                                                     const std::filesystem::path& log_path,
                                                     std::uint64_t updated_at);

// Replaying every record of a log (header first). The writer and the loaders apply the same rules
// but name two of the failures differently.
struct V2LogReplayTexts {
  std::string_view header_identity;  // header of another log
  std::string_view sequence_mismatch;  // followed by "expected {n}, got {m}"
  bool check_record_type = false;  // refuse a non-"event" record after the header
};
struct V2LogReplay {
  json::Value state;
  std::uint64_t last_seq = 0;
};
Result<V2LogReplay> replay_v2_log_records(const std::vector<json::Value>& records, const V2LogIdentity& identity,
                                          const V2LogReplayTexts& texts);

}  // namespace mirel::agent
