#include "agent/sessions/primary_commit_journal.h"

#include <algorithm>
#include <system_error>

#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_state_digest.h"
#include "agent/sessions/v2_state_loader.h"
#include "agent/sessions/v2_state_writer.h"
#include "agent/sessions/v2_workspace_layout.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

std::uint64_t non_negative_member(const json::Value& document, std::string_view key) {
  auto found = document.find(key);
  if (found == document.end() || json::kind_of(*found) != json::Kind::unsigned_integer) return 0;
  return found->get<std::uint64_t>();
}

std::uint64_t array_length(const json::Value& document, std::string_view key) {
  auto found = document.find(key);
  return found != document.end() && found->is_array() ? found->size() : 0;
}

// The session's own `updatedAt`, else the latest of its runs'.
std::uint64_t session_updated_at(const V2SessionShard& shard) {
  if (shard.session.is_object()) {
    auto own = shard.session.find("updatedAt");
    if (own != shard.session.end() && json::kind_of(*own) == json::Kind::unsigned_integer) return own->get<std::uint64_t>();
  }
  std::uint64_t latest = 0;
  for (const json::Value& run : shard.runs)
    if (run.is_object()) latest = std::max(latest, non_negative_member(run, "updatedAt"));
  return latest;
}

}  // namespace

Result<PrimaryCommitJournal> build_primary_commit_journal(std::string_view workspace_key, const json::Value& document,
                                                          std::uint64_t now_ms, const PrimaryCommitScope& scope) {
  MIREL_TRY(check_v2_shadow_source(document, workspace_key));
  auto split = materialize_v2_workspace(document);
  if (!split.ok()) return split.failure();
  auto source_digest = compute_v2_state_digest(document);
  if (!source_digest.ok()) return source_digest.failure();

  PrimaryCommitJournal journal;
  journal.workspace_key = std::string(workspace_key);
  journal.workspace_hash = workspace_hash(workspace_key);
  journal.source_revision = non_negative_member(document, "updatedAt");
  journal.source_digest = std::move(*source_digest);
  journal.workspace_state = std::move(split->workspace_state);
  for (const V2SessionShard& shard : split->shards) {
    if (scope.kind == PrimaryCommitScope::Kind::deletion) break;
    if (scope.kind == PrimaryCommitScope::Kind::named_sessions && !scope.session_ids.contains(shard.session_id))
      continue;
    journal.sessions.push_back(PrimaryCommitSession{shard.session_id, v2_session_state(shard), session_updated_at(shard)});
  }
  for (const std::string& id : deleted_session_ids(document)) journal.deleted_session_ids.push_back(id);
  journal.session_count = array_length(document, "sessions");
  journal.run_count = array_length(document, "runs");
  journal.created_at = now_ms;
  return journal;
}

Result<std::optional<PrimaryCommitJournal>> read_primary_commit_journal(const fs::path& workspace_directory) {
  const fs::path path = workspace_directory / kV2PrimaryCommitJournalName;
  auto compressed = read_store_file(path, kV2MaxCompressedFrameBytes);
  if (!compressed.ok()) return fail("Unable to read v2 primary commit journal: " + compressed.error().message);
  if (!compressed->has_value()) return std::optional<PrimaryCommitJournal>();
  auto text = v2_decompress_whole(**compressed);
  if (!text.ok()) return fail("Unable to decompress v2 primary commit journal: " + text.error().message);
  auto journal = json::decode_text<PrimaryCommitJournal>(*text);
  if (!journal.ok()) return fail("Unable to parse v2 primary commit journal: " + journal.error().message);
  return std::optional<PrimaryCommitJournal>(std::move(*journal));
}

Status remove_primary_commit_journal(const fs::path& workspace_directory) {
  std::error_code error;
  fs::remove(workspace_directory / kV2PrimaryCommitJournalName, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return fail("Unable to remove completed v2 primary commit journal: " + error.message());
  return {};
}

Result<PrimaryCommitResult> commit_v2_primary_workspace(const fs::path& workspace_directory,
                                                        const PrimaryCommitJournal& journal,
                                                        const PrimaryCommitOptions& options) {
  const std::string name = workspace_directory.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return fail("V2 primary workspace directory name is invalid");
  if (journal.journal_version != 1 || journal.event_log_format_version != 2 ||
      trim_unicode_whitespace(journal.workspace_key).empty() || journal.workspace_hash != name ||
      journal.workspace_hash != workspace_hash(journal.workspace_key))
    return fail("V2 primary commit journal identity is invalid");
  const Clock& clock = options.clock ? *options.clock : system_clock();

  PrimaryCommitResult result;
  for (const PrimaryCommitSession& session : journal.sessions) {
    const fs::path directory = v2_session_directory(workspace_directory, session.session_id);
    V2StateWriteOptions write_options;
    write_options.defer_snapshot = options.sparse_snapshots;
    write_options.clock = &clock;
    auto written = write_v2_session_state(directory / kV2SessionLogName, directory / kV2SessionSnapshotName,
                                          V2LogIdentity::for_session(journal.workspace_key, session.session_id),
                                          session.state, session.updated_at, write_options);
    if (!written.ok()) return written.failure();
    if (!session.state.is_object() || !session.state.contains("session"))
      return fail("V2 primary commit journal session payload is missing");
    auto runs = session.state.find("runs");
    if (runs == session.state.end() || !runs->is_array()) return fail("V2 primary commit journal runs payload is missing");
    result.sessions.push_back({session.session_id, written->digest, written->seq});
  }

  V2StateWriteOptions workspace_options;
  workspace_options.clock = &clock;
  auto workspace = write_v2_session_state(workspace_directory / kV2WorkspaceLogName,
                                          workspace_directory / kV2WorkspaceSnapshotName,
                                          V2LogIdentity::for_workspace(journal.workspace_key), journal.workspace_state,
                                          journal.source_revision, workspace_options);
  if (!workspace.ok()) return workspace.failure();

  if (options.verify) {
    auto loaded = load_v2_workspace_state(workspace_directory, journal.workspace_key);
    if (!loaded.ok() || loaded->document_digest != journal.source_digest ||
        loaded->session_count != journal.session_count || loaded->run_count != journal.run_count)
      return fail("V2 primary workspace reconstruction does not match the committed source");
  }

  MigrationMarkerFacts facts;
  facts.workspace_key = journal.workspace_key;
  facts.workspace_hash = journal.workspace_hash;
  facts.source_digest = journal.source_digest;
  facts.materialized_digest = journal.source_digest;
  facts.workspace_state_digest = workspace->digest;
  facts.source_revision = journal.source_revision;
  facts.workspace_last_seq = workspace->seq;
  facts.session_count = journal.session_count;
  facts.run_count = journal.run_count;
  facts.completed_at = clock.wall_ms();
  auto marker = write_migration_marker(workspace_directory, facts);
  if (!marker.ok()) return marker.failure();
  result.marker = std::move(*marker);
  MIREL_TRY(write_primary_guard(workspace_directory, journal.workspace_key));
  return result;
}

Status write_primary_guard(const fs::path& workspace_directory, std::string_view workspace_key) {
  return write_v2_file_atomically(workspace_directory / kV2PrimaryGuardName,
                                  "version=1\nworkspaceHash=" + workspace_hash(workspace_key) + "\n", "v2 primary guard");
}

Status check_marker_matches_reconstruction(const MigrationMarker& marker, const LoadedV2Workspace& rebuilt) {
  const std::uint64_t revision = rebuilt.document.is_object() ? non_negative_member(rebuilt.document, "updatedAt") : 0;
  if (marker.state != "v2_primary" || marker.workspace_key != rebuilt.workspace_key ||
      marker.source_digest != rebuilt.document_digest || marker.materialized_digest != rebuilt.document_digest ||
      marker.workspace_state_digest != rebuilt.state_digest || marker.workspace_last_seq != rebuilt.last_seq ||
      marker.session_count != rebuilt.session_count || marker.run_count != rebuilt.run_count ||
      marker.source_revision != revision)
    return fail("V2 primary migration marker does not match reconstructed facts");
  return {};
}

Result<std::optional<PrimaryCommitResult>> finish_interrupted_primary_commit(const fs::path& workspace_directory,
                                                                             std::string_view workspace_key,
                                                                             const PrimaryCommitOptions& options) {
  auto journal = read_primary_commit_journal(workspace_directory);
  if (!journal.ok()) return journal.failure();
  if (!journal->has_value()) return std::optional<PrimaryCommitResult>();
  if ((*journal)->workspace_key != workspace_key) return fail("V2 primary commit journal belongs to another workspace");
  PrimaryCommitOptions recovery = options;
  recovery.verify = true;
  recovery.sparse_snapshots = false;
  auto committed = commit_v2_primary_workspace(workspace_directory, **journal, recovery);
  if (!committed.ok()) return committed.failure();
  MIREL_TRY(remove_primary_commit_journal(workspace_directory));
  write_diagnostic_log("INFO", "Recovered interrupted v2 primary session commit workspaceHash=" + (*journal)->workspace_hash);
  return std::optional<PrimaryCommitResult>(std::move(*committed));
}

Result<PrimaryCommitResult> write_primary_commit_journal(const fs::path& home, std::string_view workspace_key,
                                                         const json::Value& document,
                                                         const PrimaryCommitOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  auto journal = build_primary_commit_journal(workspace_key, document, clock.wall_ms(), options.scope);
  if (!journal.ok()) return journal.failure();
  std::string text = json::encode_compact(*journal);
  text.push_back('\n');
  auto compressed = v2_compress(text);
  if (!compressed.ok()) return fail("Unable to compress v2 primary commit journal: " + compressed.error().message);
  const fs::path directory = v2_workspace_directory(home, workspace_key);
  MIREL_TRY(write_v2_file_atomically(directory / kV2PrimaryCommitJournalName, *compressed, "v2 primary commit journal"));
  auto committed = commit_v2_primary_workspace(directory, *journal, options);
  if (!committed.ok()) return committed.failure();
  MIREL_TRY(remove_primary_commit_journal(directory));
  return committed;
}

}  // namespace mirel::agent
