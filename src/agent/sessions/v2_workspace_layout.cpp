#include "agent/sessions/v2_workspace_layout.h"

#include <optional>

#include "agent/sessions/session_lists.h"
#include "agent/sessions/v2_load_errors.h"

namespace mirel::agent {
namespace {

// The trimmed, non-blank text of a string member of an object.
std::optional<std::string> trimmed_string_member(const json::Value& element, std::string_view key) {
  return usable_id(element, key);
}

std::string backticked(std::string_view id) { return "`" + std::string(id) + "`"; }

}  // namespace

Result<WorkspaceCompatibilityState> workspace_compatibility_state_from_value(const json::Value& value) {
  return json::decode<WorkspaceCompatibilityState>(value);
}

Result<V2WorkspaceSplit> materialize_v2_workspace(const json::Value& document) {
  if (!document.is_object()) return fail("AI session v2 shadow source must be an object");
  auto sessions = document.find("sessions");
  if (sessions == document.end() || !sessions->is_array()) return fail("AI session v2 shadow source is missing sessions");
  auto runs = document.find("runs");
  WorkspaceCompatibilityState state;
  state.runs_are_array = runs != document.end() && runs->is_array();
  for (const auto& [key, value] : document.items()) {
    if (key == "sessions" || (key == "runs" && state.runs_are_array)) continue;
    state.workspace_fields.emplace(key, value);
  }

  V2WorkspaceSplit split;
  std::map<std::string, std::size_t, std::less<>> shard_of;
  for (const json::Value& element : *sessions) {
    auto id = trimmed_string_member(element, "id");
    if (id && !shard_of.contains(*id)) {
      shard_of.emplace(*id, split.shards.size());
      split.shards.push_back(V2SessionShard{*id, element, {}});
      state.session_order.emplace_back(SessionOrderRef{*id});
    } else {
      state.session_order.emplace_back(SessionOrderInline{element});
    }
  }
  if (state.runs_are_array) {
    for (const json::Value& run : *runs) {
      auto id = trimmed_string_member(run, "sessionId");
      auto shard = id ? shard_of.find(*id) : shard_of.end();
      if (shard != shard_of.end()) {
        auto& shard_runs = split.shards[shard->second].runs;
        state.run_order.emplace_back(RunOrderRef{*id, shard_runs.size()});
        shard_runs.push_back(run);
      } else {
        state.run_order.emplace_back(RunOrderInline{run});
      }
    }
  }
  split.workspace_state = json::encode(state);
  return split;
}

json::Value v2_session_state(const V2SessionShard& shard) {
  json::Value state = json::Value::object();
  state["session"] = shard.session;
  state["runs"] = json::Value::array();
  for (const json::Value& run : shard.runs) state["runs"].push_back(run);
  return state;
}

Result<json::Value> recompose_v2_workspace(const WorkspaceCompatibilityState& state, std::string_view workspace_key,
                                           const V2SessionLoader& load_session) {
  if (state.compatibility_layout_version != kV2CompatibilityLayoutVersion)
    return fail("Unsupported v2 workspace compatibility layout version: " +
                std::to_string(state.compatibility_layout_version));
  auto key = state.workspace_fields.find("workspaceKey");
  if (key == state.workspace_fields.end() || !key->second.is_string() ||
      key->second.get_ref<const std::string&>() != workspace_key)
    return fail("V2 workspace compatibility fields have a different workspaceKey");
  if (state.workspace_fields.contains("sessions") || (state.runs_are_array && state.workspace_fields.contains("runs")))
    return fail("V2 workspace compatibility fields duplicate materialized collection fields");

  struct LoadedRuns {
    std::vector<json::Value> runs;
    std::vector<bool> taken;
  };
  std::map<std::string, LoadedRuns, std::less<>> loaded;
  json::Value sessions = json::Value::array();
  for (const SessionOrderEntry& entry : state.session_order) {
    if (const auto* inline_entry = std::get_if<SessionOrderInline>(&entry)) {
      sessions.push_back(inline_entry->session);
      continue;
    }
    const std::string& id = std::get<SessionOrderRef>(entry).session_id;
    if (loaded.contains(id)) return fail("V2 workspace compatibility layout repeats session reference " + backticked(id));
    auto session = load_session(id);
    if (!session.ok()) return session.failure();
    sessions.push_back(std::move(session->session));
    const std::size_t count = session->runs.size();
    loaded.emplace(id, LoadedRuns{std::move(session->runs), std::vector<bool>(count, false)});
  }

  json::Value runs = json::Value::array();
  for (const RunOrderEntry& entry : state.run_order) {
    if (const auto* inline_entry = std::get_if<RunOrderInline>(&entry)) {
      runs.push_back(inline_entry->run);
      continue;
    }
    const auto& ref = std::get<RunOrderRef>(entry);
    auto session = loaded.find(ref.session_id);
    if (session == loaded.end()) return fail("V2 workspace run order references unknown session " + backticked(ref.session_id));
    LoadedRuns& session_runs = session->second;
    if (ref.session_run_index >= session_runs.runs.size())
      return fail("V2 workspace run order references missing run index " + std::to_string(ref.session_run_index) +
                  " for session " + backticked(ref.session_id));
    if (session_runs.taken.size() != session_runs.runs.size()) return fail(v2_run_consumption_inconsistent_error());
    const auto index = static_cast<std::size_t>(ref.session_run_index);
    if (session_runs.taken[index])
      return fail("V2 workspace run order repeats run index " + std::to_string(ref.session_run_index) +
                  " for session " + backticked(ref.session_id));
    session_runs.taken[index] = true;
    runs.push_back(session_runs.runs[index]);
  }
  for (const auto& [id, session_runs] : loaded)
    for (bool taken : session_runs.taken)
      if (!taken) return fail("V2 workspace run order omits stored runs for session " + backticked(id));
  if (!state.runs_are_array && !state.run_order.empty())
    return fail("V2 workspace run order exists for a non-array legacy runs field");

  json::Value document = json::Value::object();
  for (const auto& [field_key, value] : state.workspace_fields) document[field_key] = value;
  document["sessions"] = std::move(sessions);
  if (state.runs_are_array) document["runs"] = std::move(runs);
  return document;
}

}  // namespace mirel::agent
