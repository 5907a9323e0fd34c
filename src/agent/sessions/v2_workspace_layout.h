#pragma once
// The split of a legacy workspace document into one state per session plus a workspace state
// (`WorkspaceCompatibilityState`), and the rebuild of the same document from them: same members,
// same values, same array order.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

struct SessionOrderRef {
  std::string session_id;
};
MIREL_RECORD(SessionOrderRef, "Ref", field(&SessionOrderRef::session_id, "session_id", required));
struct SessionOrderInline {
  json::Value session;
};
MIREL_RECORD(SessionOrderInline, "Inline", field(&SessionOrderInline::session, "session", required));
struct SessionOrderEntry : std::variant<SessionOrderRef, SessionOrderInline> {
  using variant::variant;
};
MIREL_UNION(SessionOrderEntry, "SessionOrderEntry", internally_tagged("kind"),
            struct_alternative<SessionOrderRef>("ref", "Ref"),
            struct_alternative<SessionOrderInline>("inline", "Inline"));

struct RunOrderRef {
  std::string session_id;
  std::uint64_t session_run_index = 0;
};
MIREL_RECORD(RunOrderRef, "Ref", field(&RunOrderRef::session_id, "session_id", required),
             field(&RunOrderRef::session_run_index, "session_run_index", required));
struct RunOrderInline {
  json::Value run;
};
MIREL_RECORD(RunOrderInline, "Inline", field(&RunOrderInline::run, "run", required));
struct RunOrderEntry : std::variant<RunOrderRef, RunOrderInline> {
  using variant::variant;
};
MIREL_UNION(RunOrderEntry, "RunOrderEntry", internally_tagged("kind"), struct_alternative<RunOrderRef>("ref", "Ref"),
            struct_alternative<RunOrderInline>("inline", "Inline"));

inline constexpr std::uint32_t kV2CompatibilityLayoutVersion = 2;

struct WorkspaceCompatibilityState {
  std::uint32_t compatibility_layout_version = kV2CompatibilityLayoutVersion;
  std::map<std::string, json::Value> workspace_fields;
  std::vector<SessionOrderEntry> session_order;
  bool runs_are_array = false;
  std::vector<RunOrderEntry> run_order;
};
MIREL_RECORD(WorkspaceCompatibilityState, "WorkspaceCompatibilityState",
             field(&WorkspaceCompatibilityState::compatibility_layout_version, "compatibilityLayoutVersion", required),
             field(&WorkspaceCompatibilityState::workspace_fields, "workspaceFields", required),
             field(&WorkspaceCompatibilityState::session_order, "sessionOrder", required),
             field(&WorkspaceCompatibilityState::runs_are_array, "runsAreArray", required),
             field(&WorkspaceCompatibilityState::run_order, "runOrder", required));

Result<WorkspaceCompatibilityState> workspace_compatibility_state_from_value(const json::Value& value);

// One session of the document stored on its own: its trimmed id, the element as it stood, and
// the runs filed under it in document order.
struct V2SessionShard {
  std::string session_id;
  json::Value session;
  std::vector<json::Value> runs;
};

struct V2WorkspaceSplit {
  std::vector<V2SessionShard> shards;  // in the order their ids were first claimed
  json::Value workspace_state;  // the WorkspaceCompatibilityState as a JSON value
};

Result<V2WorkspaceSplit> materialize_v2_workspace(const json::Value& document);

// The state of one shard as its session log holds it: {"session": …, "runs": […]}.
json::Value v2_session_state(const V2SessionShard& shard);

struct LoadedV2Session {
  std::vector<json::Value> runs;
  json::Value session;
};
using V2SessionLoader = std::function<Result<LoadedV2Session>(const std::string& session_id)>;

// The legacy-compatible document of `state`, loading each referenced session with `load_session`.
Result<json::Value> recompose_v2_workspace(const WorkspaceCompatibilityState& state, std::string_view workspace_key,
                                           const V2SessionLoader& load_session);

}  // namespace mirel::agent
