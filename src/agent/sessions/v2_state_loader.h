#pragma once
// Reading version-2 state back: one log with its snapshot, one session, a whole workspace rebuilt
// into its legacy-compatible document. Loading writes nothing, except that the last-record read
// cuts a torn tail off a log. A snapshot that cannot be used is passed over for a full replay.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/sessions/v2_records.h"
#include "agent/sessions/v2_workspace_layout.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct V2LogState {
  std::string workspace_key;  // of the log's header
  std::string digest;
  json::Value state;
  std::uint64_t last_seq = 0;
  bool incomplete_tail = false;  // set only by a full replay
};

Result<V2LogState> load_v2_log_state(const std::filesystem::path& log_path,
                                     const std::filesystem::path& snapshot_path, const V2LogIdentity& identity);

Result<LoadedV2Session> load_v2_session_state(const std::filesystem::path& workspace_directory,
                                              std::string_view workspace_key, std::string_view session_id);

struct LoadedV2Workspace {
  std::string workspace_key;
  std::string state_digest;  // of the WorkspaceCompatibilityState
  std::string document_digest;  // of the rebuilt document
  json::Value document;
  std::uint64_t last_seq = 0;
  std::uint64_t session_count = 0;
  std::uint64_t run_count = 0;
};

// Without a requested key, the key of the log's header is used.
Result<LoadedV2Workspace> load_v2_workspace_state(const std::filesystem::path& workspace_directory,
                                                  const std::optional<std::string>& requested_key = std::nullopt);

}  // namespace mirel::agent
