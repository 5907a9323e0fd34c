#pragma once
// The session store operations behind the web UI's session commands. Each runs under the session
// store lock from its first step to its answer; writes always go to the version-2 primary store
// (switching a workspace over first) through one journalled commit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/sessions/session_result_records.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

Result<WorkspaceSessionRead> read_workspace_session(std::string_view workspace, std::string_view session_id);
Result<SessionStoreReadResult> read_workspace_sessions(std::string_view workspace);

Result<SessionStoreReadResult> insert_workspace_session(std::string_view workspace, json::Value session,
                                                        std::vector<json::Value> runs);

struct SessionUpdate {
  json::Value session;
  std::vector<json::Value> runs;
  std::optional<std::string> active_session_id;
  std::uint64_t updated_at = 0;
  bool write_snapshot = true;
  std::string save_reason = "unspecified";
};
Result<SessionStoreReadResult> update_workspace_session(std::string_view workspace, SessionUpdate update);

Result<SessionStoreReadResult> select_workspace_session(std::string_view workspace, std::string_view session_id,
                                                        std::uint64_t viewed_at);
// Leaves a tombstone; afterwards removes the session's image assets and version-2 folder.
Result<SessionStoreReadResult> delete_workspace_session(std::string_view workspace, std::string_view session_id,
                                                        std::uint64_t deleted_at);
// Merges a whole document from the web UI with the stored one (tombstones win).
Result<SessionStoreReadResult> write_workspace_sessions(std::string_view workspace, std::string_view contents);

// The save reason as logged: one of the known reasons, else "unspecified".
std::string_view normalize_save_reason(std::string_view reason);

}  // namespace mirel::agent
