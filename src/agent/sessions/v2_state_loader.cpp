#include "agent/sessions/v2_state_loader.h"

#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_load_errors.h"
#include "agent/sessions/v2_state_digest.h"
#include "agent/sessions/v2_state_writer.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

constexpr V2LogReplayTexts kLoaderReplayTexts{"V2 session event log identity does not match its path",
                                              "V2 session event sequence mismatch: ", true};

// A snapshot usable for `identity`, or none (missing, unreadable or failing its checks).
std::optional<MaterializedSnapshot> usable_snapshot(const fs::path& snapshot_path, const V2LogIdentity& identity) {
  auto read = read_v2_snapshot(snapshot_path);
  if (!read.ok() || !read->has_value()) return std::nullopt;
  auto verified = verify_v2_snapshot(std::move(**read), identity);
  if (!verified.ok()) return std::nullopt;
  return std::move(*verified);
}

std::string utf8_file_name(const fs::path& directory) {
  std::string name = directory.filename().string();
  if (name.empty() && directory.has_parent_path()) name = directory.parent_path().filename().string();
  return name;
}

}  // namespace

Result<V2LogState> load_v2_log_state(const fs::path& log_path, const fs::path& snapshot_path,
                                     const V2LogIdentity& identity) {
  // The last-record read may cut a torn tail: never while another process appends.
  std::optional<platform::FileLock> lock;
  std::error_code error;
  if (fs::is_directory(log_path.parent_path(), error)) {
    auto taken = lock_v2_log(log_path);
    if (!taken.ok()) return taken.failure();
    lock.emplace(std::move(*taken));
  }
  auto header = read_v2_log_header(log_path);
  if (!header.ok()) return header.failure();
  if (!check_v2_log_header_identity(*header, identity).ok())
    return fail(std::string(kLoaderReplayTexts.header_identity));
  auto last_seq = read_v2_log_last_record(log_path);
  if (!last_seq.ok()) return last_seq.failure();

  if (auto snapshot = usable_snapshot(snapshot_path, identity)) {
    if (*last_seq < snapshot->last_seq)
      return fail("V2 session event log is behind its snapshot: log seq " + std::to_string(*last_seq) +
                  ", snapshot seq " + std::to_string(snapshot->last_seq));
    if (*last_seq == snapshot->last_seq)
      return V2LogState{header->workspace_key, std::move(snapshot->digest), std::move(snapshot->state), *last_seq, false};
    const std::uint64_t updated_at = snapshot->updated_at;
    auto replayed = replay_v2_snapshot_tail(std::move(*snapshot), log_path, updated_at);
    if (replayed.ok() && replayed->last_seq == *last_seq)
      return V2LogState{header->workspace_key, std::move(replayed->digest), std::move(replayed->state), *last_seq,
                        false};
  }

  auto scan = scan_v2_event_log(log_path);
  if (!scan.ok()) return scan.failure();
  auto replay = replay_v2_log_records(scan->records, identity, kLoaderReplayTexts);
  if (!replay.ok()) return replay.failure();
  auto digest = compute_v2_state_digest(replay->state);
  if (!digest.ok()) return digest.failure();
  return V2LogState{header->workspace_key, std::move(*digest), std::move(replay->state), replay->last_seq,
                    scan->torn_tail};
}

Result<LoadedV2Session> load_v2_session_state(const fs::path& workspace_directory, std::string_view workspace_key,
                                              std::string_view session_id) {
  const fs::path directory = v2_session_directory(workspace_directory, session_id);
  const std::string id(session_id);
  auto loaded = load_v2_log_state(directory / kV2SessionLogName, directory / kV2SessionSnapshotName,
                                  V2LogIdentity::for_session(std::string(workspace_key), id));
  if (!loaded.ok()) return loaded.failure();
  if (loaded->incomplete_tail) return fail("V2 session event log has an incomplete tail session=" + id);
  json::Value& state = loaded->state;
  if (!state.is_object() || !state.contains("session"))
    return fail("V2 session state is missing session payload session=" + id);
  json::Value& session = state["session"];
  const json::Value* stored_id = session.is_object() && session.contains("id") ? &session["id"] : nullptr;
  if (!stored_id || !stored_id->is_string() ||
      trim_unicode_whitespace(stored_id->get_ref<const std::string&>()) != session_id ||
      trim_unicode_whitespace(stored_id->get_ref<const std::string&>()).empty())
    return fail("V2 session state id does not match its path session=" + id);
  auto runs = state.find("runs");
  if (runs == state.end() || !runs->is_array()) return fail("V2 session state is missing runs array session=" + id);
  LoadedV2Session result;
  result.runs.assign(runs->begin(), runs->end());
  result.session = std::move(session);
  return result;
}

Result<LoadedV2Workspace> load_v2_workspace_state(const fs::path& workspace_directory,
                                                  const std::optional<std::string>& requested_key) {
  const fs::path log_path = workspace_directory / kV2WorkspaceLogName;
  auto header = read_v2_log_header(log_path);
  if (!header.ok()) return header.failure();
  if (header->scope != "workspace" || header->session_id)
    return fail("V2 workspace event log header identity does not match its path");
  const std::string name = utf8_file_name(workspace_directory);
  if (name.empty() || !is_valid_utf8(name)) return fail("V2 workspace directory name is invalid");
  if (workspace_hash(header->workspace_key) != name)
    return fail("V2 workspace event log workspaceKey does not match its directory");
  if (requested_key && *requested_key != header->workspace_key)
    return fail("V2 workspace event log workspaceKey does not match the requested workspace");
  const std::string key = header->workspace_key;

  auto log = load_v2_log_state(log_path, workspace_directory / kV2WorkspaceSnapshotName,
                               V2LogIdentity::for_workspace(key));
  if (!log.ok()) return log.failure();
  if (log->incomplete_tail) return fail("V2 workspace event log has an incomplete tail");
  auto state = workspace_compatibility_state_from_value(log->state);
  if (!state.ok()) return fail(v2_layout_not_preserved_error(state.error().message));
  auto document = recompose_v2_workspace(*state, key, [&](const std::string& id) {
    return load_v2_session_state(workspace_directory, key, id);
  });
  if (!document.ok()) return document.failure();
  auto digest = compute_v2_state_digest(*document);
  if (!digest.ok()) return digest.failure();

  LoadedV2Workspace result;
  result.workspace_key = key;
  result.state_digest = std::move(log->digest);
  result.last_seq = log->last_seq;
  result.session_count = (*document)["sessions"].size();
  auto runs = document->find("runs");
  result.run_count = runs != document->end() && runs->is_array() ? runs->size() : 0;
  result.document_digest = std::move(*digest);
  result.document = std::move(*document);
  return result;
}

}  // namespace mirel::agent
