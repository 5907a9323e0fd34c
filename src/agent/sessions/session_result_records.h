#pragma once
// The answers of the session commands, as the web UI reads them: every key always written, in the
// declared order, an absent value as null. `session` and `runs` are the stored JSON values.
// (The runtime log answer is the diagnostic log reader's own record.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

struct SessionStoreReadResult {
  std::string path;
  std::optional<std::string> contents;
  std::string storage_source;
  std::string migration_state;
  bool migrated = false;
};
MIREL_RECORD(SessionStoreReadResult, "SessionStoreReadResult", field(&SessionStoreReadResult::path, "path", required),
             field(&SessionStoreReadResult::contents, "contents", optional),
             field(&SessionStoreReadResult::storage_source, "storageSource", required),
             field(&SessionStoreReadResult::migration_state, "migrationState", required),
             field(&SessionStoreReadResult::migrated, "migrated", required));

// `ai_read_workspace_session`.
struct WorkspaceSessionRead {
  std::string path;
  json::Value session;
  std::vector<json::Value> runs;
  std::string storage_source;
  std::string migration_state;
};
MIREL_RECORD(WorkspaceSessionRead, "WorkspaceSessionRead", field(&WorkspaceSessionRead::path, "path", required),
             field(&WorkspaceSessionRead::session, "session", required),
             field(&WorkspaceSessionRead::runs, "runs", required),
             field(&WorkspaceSessionRead::storage_source, "storageSource", required),
             field(&WorkspaceSessionRead::migration_state, "migrationState", required));
using SessionDetailReadResult = WorkspaceSessionRead;

struct SessionSummary {
  std::string session_id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::uint64_t message_count = 0;
  bool unread_completion = false;
  std::string status;
};
MIREL_RECORD(SessionSummary, "SessionSummary", field(&SessionSummary::session_id, "sessionId", required),
             field(&SessionSummary::title, "title", required),
             field(&SessionSummary::created_at, "createdAt", required),
             field(&SessionSummary::updated_at, "updatedAt", required),
             field(&SessionSummary::message_count, "messageCount", required),
             field(&SessionSummary::unread_completion, "unreadCompletion", required),
             field(&SessionSummary::status, "status", required));

struct WorkspaceSessionIndex {
  std::string workspace_key;
  std::string active_session_id;
  std::uint64_t updated_at = 0;
  std::vector<SessionSummary> sessions;
};
MIREL_RECORD(WorkspaceSessionIndex, "WorkspaceSessionIndex",
             field(&WorkspaceSessionIndex::workspace_key, "workspaceKey", required),
             field(&WorkspaceSessionIndex::active_session_id, "activeSessionId", required),
             field(&WorkspaceSessionIndex::updated_at, "updatedAt", required),
             field(&WorkspaceSessionIndex::sessions, "sessions", required));

struct RunBlockerSummary {
  std::string reason;
  std::optional<std::string> next_action;
};
MIREL_RECORD(RunBlockerSummary, "RunBlockerSummary", field(&RunBlockerSummary::reason, "reason", required),
             field(&RunBlockerSummary::next_action, "nextAction", optional));

struct SessionRunSummary {
  std::string id;
  std::string session_id;
  std::string message_id;
  std::string turn_id;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::optional<std::string> status;
  std::optional<std::string> phase;
  std::optional<std::string> outcome;
  std::string classification;
  bool recoverable = false;
  std::optional<RunBlockerSummary> blocker;
  std::uint64_t event_count = 0;
  std::vector<std::string> modified_files;
};
MIREL_RECORD(SessionRunSummary, "SessionRunSummary", field(&SessionRunSummary::id, "id", required),
             field(&SessionRunSummary::session_id, "sessionId", required),
             field(&SessionRunSummary::message_id, "messageId", required),
             field(&SessionRunSummary::turn_id, "turnId", required),
             field(&SessionRunSummary::created_at, "createdAt", required),
             field(&SessionRunSummary::updated_at, "updatedAt", required),
             field(&SessionRunSummary::status, "status", optional),
             field(&SessionRunSummary::phase, "phase", optional),
             field(&SessionRunSummary::outcome, "outcome", optional),
             field(&SessionRunSummary::classification, "classification", required),
             field(&SessionRunSummary::recoverable, "recoverable", required),
             field(&SessionRunSummary::blocker, "blocker", optional),
             field(&SessionRunSummary::event_count, "eventCount", required),
             field(&SessionRunSummary::modified_files, "modifiedFiles", required));

struct SessionCatalogReadResult {
  std::string path;
  std::string active_session_id;
  std::uint64_t updated_at = 0;
  std::vector<SessionSummary> sessions;
  std::string storage_source;
  std::string migration_state;
};
MIREL_RECORD(SessionCatalogReadResult, "SessionCatalogReadResult",
             field(&SessionCatalogReadResult::path, "path", required),
             field(&SessionCatalogReadResult::active_session_id, "activeSessionId", required),
             field(&SessionCatalogReadResult::updated_at, "updatedAt", required),
             field(&SessionCatalogReadResult::sessions, "sessions", required),
             field(&SessionCatalogReadResult::storage_source, "storageSource", required),
             field(&SessionCatalogReadResult::migration_state, "migrationState", required));

struct SessionRunInspection {
  std::string path;
  std::vector<SessionRunSummary> runs;
  std::optional<SessionRunSummary> latest_run;
  std::optional<SessionRunSummary> active_run;
  bool has_interrupted_run = false;
};
MIREL_RECORD(SessionRunInspection, "SessionRunInspection", field(&SessionRunInspection::path, "path", required),
             field(&SessionRunInspection::runs, "runs", required),
             field(&SessionRunInspection::latest_run, "latestRun", optional),
             field(&SessionRunInspection::active_run, "activeRun", optional),
             field(&SessionRunInspection::has_interrupted_run, "hasInterruptedRun", required));

struct SessionStorageStatus {
  bool v2_primary_enabled = true;
  bool requires_migration = false;
  std::string migration_state;
  std::string primary_source;
};
MIREL_RECORD(SessionStorageStatus, "SessionStorageStatus",
             field(&SessionStorageStatus::v2_primary_enabled, "v2PrimaryEnabled", required),
             field(&SessionStorageStatus::requires_migration, "requiresMigration", required),
             field(&SessionStorageStatus::migration_state, "migrationState", required),
             field(&SessionStorageStatus::primary_source, "primarySource", required));

struct WorkbenchSessionList {
  std::vector<WorkspaceSessionIndex> workspaces;
};
MIREL_RECORD(WorkbenchSessionList, "WorkbenchSessionList",
             field(&WorkbenchSessionList::workspaces, "workspaces", required));

struct WorkbenchSessionSearchHit {
  std::string workspace_key;
  std::string session_id;
  std::string title;
  std::uint64_t updated_at = 0;
  std::string snippet;
  std::string match_kind;
};
MIREL_RECORD(WorkbenchSessionSearchHit, "WorkbenchSessionSearchHit",
             field(&WorkbenchSessionSearchHit::workspace_key, "workspaceKey", required),
             field(&WorkbenchSessionSearchHit::session_id, "sessionId", required),
             field(&WorkbenchSessionSearchHit::title, "title", required),
             field(&WorkbenchSessionSearchHit::updated_at, "updatedAt", required),
             field(&WorkbenchSessionSearchHit::snippet, "snippet", required),
             field(&WorkbenchSessionSearchHit::match_kind, "matchKind", required));

struct WorkbenchSessionSearchResult {
  std::vector<WorkbenchSessionSearchHit> results;
  bool partial = false;
};
MIREL_RECORD(WorkbenchSessionSearchResult, "WorkbenchSessionSearchResult",
             field(&WorkbenchSessionSearchResult::results, "results", required),
             field(&WorkbenchSessionSearchResult::partial, "partial", required));

struct SessionStorageRecoveryResult {
  std::string backup_path;
  std::uint64_t archived_sources = 0;
};
MIREL_RECORD(SessionStorageRecoveryResult, "SessionStorageRecoveryResult",
             field(&SessionStorageRecoveryResult::backup_path, "backupPath", required),
             field(&SessionStorageRecoveryResult::archived_sources, "archivedSources", required));

struct WorkbenchSessionDeletionResult {
  std::string workspace_key;
  std::uint64_t deleted_session_count = 0;
};
MIREL_RECORD(WorkbenchSessionDeletionResult, "WorkbenchSessionDeletionResult",
             field(&WorkbenchSessionDeletionResult::workspace_key, "workspaceKey", required),
             field(&WorkbenchSessionDeletionResult::deleted_session_count, "deletedSessionCount", required));

}  // namespace mirel::agent
