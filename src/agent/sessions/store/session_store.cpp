#include "agent/sessions/store/session_store.h"

#include <array>
#include <chrono>
#include <filesystem>

#include "agent/sessions/primary_commit_journal.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/session_lists.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/store/legacy_workspace_files.h"
#include "agent/sessions/store/primary_switch.h"
#include "agent/sessions/store/session_store_lock.h"
#include "agent/sessions/store/session_upsert.h"
#include "agent/sessions/store/v2_workspace_cache.h"
#include "agent/sessions/store/workspace_merge.h"
#include "agent/tools/session_image_assets.h"
#include "base/utf.h"
#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 8> kSaveReasons = {"idle",     "stream",    "legacy",     "semantic",
                                                          "shutdown", "workspace", "generation", "stream_delta"};

// Steps S2 to S4 of every operation: the key, the legacy paths and the profile root.
struct StoreTarget {
  std::string key;
  LegacyWorkspacePaths paths;
  fs::path home;
  std::string journal_path() const { return v2_workspace_log_path(home, key).generic_string(); }
};

Result<StoreTarget> resolve_key_and_paths(std::string_view workspace) {
  auto key = normalize_workspace_key(workspace);
  if (!key.ok()) return key.failure();
  auto home = resolve_agent_home_dir();
  if (!home.ok()) return home.failure();
  auto paths = legacy_workspace_paths(legacy_sessions_root(*home), *key);
  if (!paths.ok()) return paths.failure();
  return StoreTarget{std::move(*key), std::move(*paths), {}};
}

Status resolve_profile_root(StoreTarget& target) {
  target.home = target.paths.root.parent_path();
  if (target.home.empty()) return fail(no_profile_root_error());
  return {};
}

Result<StoreTarget> resolve_target(std::string_view workspace) {
  auto target = resolve_key_and_paths(workspace);
  if (!target.ok()) return target.failure();
  MIREL_TRY(resolve_profile_root(*target));
  return target;
}

std::uint64_t elapsed_ms(SteadyClock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

void log_session_save_started(std::string_view command, std::string_view workspace) {
  write_diagnostic_log("DEBUG", "AI session save started command=" + std::string(command) +
                                    " workspaceHash=" + workspace_hash(workspace));
}

struct SaveTimings {
  SteadyClock::time_point total_start = SteadyClock::now();
  std::uint64_t lock_wait_ms = 0;
  SteadyClock::time_point commit_start;
};

// The start of a save: its log line, then the store lock with the time waited for it.
struct SaveStart {
  SessionStoreGuard guard;
  SaveTimings timings;
};
SaveStart start_save(std::string_view command, std::string_view workspace) {
  log_session_save_started(command, workspace);
  SaveTimings timings;
  const auto lock_start = SteadyClock::now();
  SessionStoreGuard guard = SessionStoreGuard::acquire();
  timings.lock_wait_ms = elapsed_ms(lock_start);
  return {std::move(guard), timings};
}

void log_session_save_completed(std::string_view command, std::string_view scope, std::string_view key,
                                const SaveTimings& timings, bool snapshot_written, std::string_view reason) {
  write_diagnostic_log("DEBUG", "AI session save completed command=" + std::string(command) + " source=v2 scope=" +
                                    std::string(scope) + " workspaceHash=" + workspace_hash(key) +
                                    " lockWaitMs=" + std::to_string(timings.lock_wait_ms) +
                                    " commitMs=" + std::to_string(elapsed_ms(timings.commit_start)) +
                                    " totalMs=" + std::to_string(elapsed_ms(timings.total_start)) +
                                    " snapshotWritten=" + (snapshot_written ? "true" : "false") +
                                    " reason=" + std::string(reason));
}

SessionStoreReadResult v2_answer(const StoreTarget& target, std::optional<std::string> contents) {
  return {target.journal_path(), std::move(contents), "v2", "v2_primary", false};
}

// One write, steps W1 to W7: the edit returns the commit scope.
struct WriteSpec {
  std::optional<json::Value> candidate;
  bool answer_contents = true;
  bool sparse_snapshots = false;
};

template <class Edit>
Result<SessionStoreReadResult> run_write(SessionStoreGuard& guard, const StoreTarget& target, WriteSpec spec,
                                         Edit edit) {
  auto switched = switch_to_v2_primary(guard, target.paths, target.key, spec.candidate);
  if (!switched.ok()) return switched.failure();
  auto cached = take_v2_workspace_state_entry(target.home, target.key);
  if (!cached) return fail(v2_cache_not_initialized_error());
  json::Value document = std::move(cached->document);
  Result<PrimaryCommitScope> scope = edit(document);
  if (!scope.ok()) return scope.failure();
  std::optional<std::string> contents;
  if (spec.answer_contents) {
    auto text = format_workspace_document(document);
    if (!text.ok()) return fail("Unable to format AI session file: " + text.error().message);
    contents = std::move(*text);
  }
  PrimaryCommitOptions options;
  options.verify = false;
  options.sparse_snapshots = spec.sparse_snapshots;
  options.scope = std::move(*scope);
  MIREL_TRY(commit_and_cache_workspace(target.home, target.key, std::move(document), options));
  return v2_answer(target, std::move(contents));
}

PrimaryCommitScope named_scope(std::string id) {
  PrimaryCommitScope scope;
  scope.kind = PrimaryCommitScope::Kind::named_sessions;
  scope.session_ids.insert(std::move(id));
  return scope;
}

Result<json::Value*> array_member(json::Value& document, std::string_view key, std::string_view error) {
  if (!document.is_object()) return fail(std::string(error));
  auto found = document.find(key);
  if (found == document.end() || !found->is_array()) return fail(std::string(error));
  return &*found;
}

// Deleted data that nothing reads after the tombstone: the session's image assets and its
// version-2 folder. Runs outside the store lock; failures are only logged.
void remove_deleted_session_files(const fs::path& home, std::string_view key, const std::string& session_id) {
  if (auto removed = tools::delete_session_assets(session_id); !removed.ok())
    write_diagnostic_log("WARN", "Unable to remove deleted session image assets session=" +
                                     session_log_digest(session_id) + " error=" + removed.error().message);
  const fs::path folder = v2_session_directory(v2_workspace_directory(home, key), session_id);
  if (auto removed = remove_profile_path(folder); !removed.ok())
    write_diagnostic_log("WARN", "Unable to remove deleted v2 session folder session=" +
                                     session_log_digest(session_id) + " error=" + removed.error().message);
}

}  // namespace

std::string_view normalize_save_reason(std::string_view reason) {
  for (std::string_view known : kSaveReasons)
    if (known == reason) return known;
  return "unspecified";
}

Result<WorkspaceSessionRead> read_workspace_session(std::string_view workspace, std::string_view session_id) {
  const std::string id(trim_unicode_whitespace(session_id));
  if (id.empty()) return fail("AI session id cannot be empty");
  SessionStoreGuard guard = SessionStoreGuard::acquire();
  auto target = resolve_target(workspace);
  if (!target.ok()) return target.failure();
  auto legacy_exists = legacy_workspace_exists(target->paths, target->key);
  if (!legacy_exists.ok()) return legacy_exists.failure();
  const SessionStorageStatus state = inspect_v2_migration_state(target->home, target->key, *legacy_exists);

  if (state.migration_state == "new_workspace" && !state.requires_migration) {
    auto read = read_legacy_workspace_document(target->paths, target->key);
    if (!read.ok()) return read.failure();
    json::Value document;
    if (read->contents) {
      auto parsed = json::parse(trim_unicode_whitespace(*read->contents));
      if (!parsed.ok()) return fail("AI session file is not valid JSON: " + parsed.error().message);
      document = std::move(*parsed);
    }
    auto match = find_workspace_session(document, id);
    if (!match) return fail("AI session was not found in the requested workspace");
    std::error_code error;
    const bool on_disk = fs::exists(fs::symlink_status(read->path, error));
    return WorkspaceSessionRead{read->path.generic_string(), std::move(match->session), std::move(match->runs),
                                "legacy_json", on_disk ? "legacy_only" : "new_workspace"};
  }

  auto switched = switch_to_v2_primary(guard, target->paths, target->key, std::nullopt);
  if (!switched.ok()) return switched.failure();
  auto match = find_cached_workspace_session(target->home, target->key, id);
  if (!match.ok()) return match.failure();
  if (!match->has_value()) return fail("AI session was not found in the requested workspace");
  return WorkspaceSessionRead{target->journal_path(), std::move((*match)->session), std::move((*match)->runs),
                              switched->storage_source, switched->migration_state};
}

Result<SessionStoreReadResult> read_workspace_sessions(std::string_view workspace) {
  SessionStoreGuard guard = SessionStoreGuard::acquire();
  auto target = resolve_target(workspace);
  if (!target.ok()) return target.failure();
  auto legacy_exists = legacy_workspace_exists(target->paths, target->key);
  if (!legacy_exists.ok()) return legacy_exists.failure();
  const SessionStorageStatus state = inspect_v2_migration_state(target->home, target->key, *legacy_exists);
  if (state.migration_state == "new_workspace" && !state.requires_migration)
    return SessionStoreReadResult{target->journal_path(), std::nullopt, "none", state.migration_state, false};

  auto switched = switch_to_v2_primary(guard, target->paths, target->key, std::nullopt);
  if (!switched.ok()) return switched.failure();
  std::string contents;
  MIREL_TRY(read_cached_v2_workspace(target->home, target->key, [&](const json::Value& document) {
    contents = json::write_compact(document);
  }));
  contents.push_back('\n');
  return SessionStoreReadResult{target->journal_path(), std::move(contents), switched->storage_source,
                                switched->migration_state, switched->migrated};
}

Result<SessionStoreReadResult> insert_workspace_session(std::string_view workspace, json::Value session,
                                                        std::vector<json::Value> runs) {
  SessionStoreGuard guard = SessionStoreGuard::acquire();
  auto target = resolve_target(workspace);
  if (!target.ok()) return target.failure();
  return run_write(guard, *target, {}, [&](json::Value& document) -> Result<PrimaryCommitScope> {
    auto id = upsert_session_in_document(document, target->key, {std::move(session), std::move(runs), {}, {}});
    if (!id.ok()) return id.failure();
    return named_scope(std::move(*id));
  });
}

Result<SessionStoreReadResult> update_workspace_session(std::string_view workspace, SessionUpdate update) {
  auto [guard, timings] = start_save("session", workspace);
  auto target = resolve_key_and_paths(workspace);
  if (!target.ok()) return target.failure();
  timings.commit_start = SteadyClock::now();
  MIREL_TRY(resolve_profile_root(*target));
  WriteSpec spec;
  spec.answer_contents = false;
  spec.sparse_snapshots = !update.write_snapshot;
  auto answer = run_write(guard, *target, std::move(spec), [&](json::Value& document) -> Result<PrimaryCommitScope> {
    auto id = upsert_session_in_document(
        document, target->key,
        {std::move(update.session), std::move(update.runs), std::move(update.active_session_id), update.updated_at});
    if (!id.ok()) return id.failure();
    return named_scope(std::move(*id));
  });
  if (!answer.ok()) return answer.failure();
  log_session_save_completed("session", "session", target->key, timings, update.write_snapshot,
                             normalize_save_reason(update.save_reason));
  return answer;
}

Result<SessionStoreReadResult> select_workspace_session(std::string_view workspace, std::string_view session_id,
                                                        std::uint64_t viewed_at) {
  SessionStoreGuard guard = SessionStoreGuard::acquire();
  auto target = resolve_target(workspace);
  if (!target.ok()) return target.failure();
  return run_write(guard, *target, {}, [&](json::Value& document) -> Result<PrimaryCommitScope> {
    auto sessions = array_member(document, "sessions", "AI session file sessions must be an array");
    if (!sessions.ok()) return sessions.failure();
    json::Value* entry = nullptr;
    for (json::Value& session : **sessions)
      if (usable_id(session, "id") == session_id) {
        entry = &session;
        break;
      }
    if (entry == nullptr) return fail("AI session id is not present in the workspace sessions file");
    if (!entry->is_object()) return fail("AI session entry must contain a JSON object");
    (*entry)["lastViewedAt"] = viewed_at;
    entry->erase("completedNoticeAt");
    entry->erase("completedNoticeMessageId");
    document["activeSessionId"] = std::string(session_id);
    document["updatedAt"] = viewed_at;
    return named_scope(std::string(session_id));
  });
}

Result<SessionStoreReadResult> delete_workspace_session(std::string_view workspace, std::string_view session_id,
                                                        std::uint64_t deleted_at) {
  std::string id;
  StoreTarget deleted_from;
  Result<SessionStoreReadResult> answer = [&]() -> Result<SessionStoreReadResult> {
    SessionStoreGuard guard = SessionStoreGuard::acquire();
    auto target = resolve_target(workspace);
    if (!target.ok()) return target.failure();
    return run_write(guard, *target, {}, [&](json::Value& document) -> Result<PrimaryCommitScope> {
      id = std::string(trim_unicode_whitespace(session_id));
      if (id.empty()) return fail("AI session id cannot be empty");
      auto sessions = array_member(document, "sessions", "AI session file sessions must be an array");
      if (!sessions.ok()) return sessions.failure();
      const std::size_t count_before = (*sessions)->size();
      remove_entries_with_id(**sessions, id);
      auto runs = array_member(document, "runs", "AI session file runs must be an array");
      if (!runs.ok()) return runs.failure();
      remove_session_runs(**runs, id);
      if (!document.contains("deletedSessions")) document["deletedSessions"] = json::Value::array();
      json::Value& tombstones = document["deletedSessions"];
      if (!tombstones.is_array()) return fail("AI session file deletedSessions must be an array");
      remove_entries_with_id(tombstones, id);
      json::Value tombstone = json::Value::object();
      tombstone["id"] = id;
      tombstone["deletedAt"] = deleted_at;
      tombstones.push_back(std::move(tombstone));

      json::Value& remaining = document["sessions"];
      std::string active = usable_id(document, "activeSessionId").value_or("");
      if (active.empty() || active == id || find_entry_by_id(remaining, active) == nullptr)
        active = remaining.empty() ? "" : usable_id(remaining[0], "id").value_or("");
      const std::uint64_t updated_at = std::max(deleted_at, stored_time(document, "updatedAt"));
      document["activeSessionId"] = active;
      document["updatedAt"] = updated_at;
      write_diagnostic_log("INFO", "AI session explicitly deleted session=" + id + " workspaceHash=" +
                                       workspace_hash(target->key) +
                                       " existed=" + (count_before > remaining.size() ? "true" : "false") +
                                       " deletedAt=" + std::to_string(deleted_at));
      deleted_from = *target;
      PrimaryCommitScope scope;
      scope.kind = PrimaryCommitScope::Kind::deletion;
      return scope;
    });
  }();
  if (answer.ok()) remove_deleted_session_files(deleted_from.home, deleted_from.key, id);
  return answer;
}

Result<SessionStoreReadResult> write_workspace_sessions(std::string_view workspace, std::string_view contents) {
  auto [guard, timings] = start_save("workspace", workspace);
  auto target = resolve_key_and_paths(workspace);
  if (!target.ok()) return target.failure();
  auto incoming = parse_workspace_document(contents, target->key);
  if (!incoming.ok()) return incoming.failure();
  timings.commit_start = SteadyClock::now();
  MIREL_TRY(resolve_profile_root(*target));
  WriteSpec spec;
  spec.candidate = *incoming;
  auto answer = run_write(guard, *target, std::move(spec), [&](json::Value& document) -> Result<PrimaryCommitScope> {
    std::vector<json::Value> documents;
    documents.push_back(std::move(document));
    documents.push_back(std::move(*incoming));
    auto merged = apply_session_tombstones(target->key, std::move(documents));
    if (!merged.ok()) return merged.failure();
    document = std::move(*merged);
    return PrimaryCommitScope{};
  });
  if (!answer.ok()) return answer.failure();
  log_session_save_completed("workspace", "all", target->key, timings, true, "workspace");
  return answer;
}

}  // namespace mirel::agent
