#include "agent/sessions/primary_commit_journal.h"

#include <gtest/gtest.h>

#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_test_support.h"
#include "base/clock.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

TEST(PrimaryCommitJournal, BuiltFromTheLegacyDocument) {
  auto journal = build_primary_commit_journal(
      "/w",
      J(R"({"workspaceKey":" /w","updatedAt":"soon","sessions":[{"id":"a","updatedAt":5},{"id":"a"}],
            "deletedSessions":[{"id":"x"},{"id":" x "},{"deletedAt":1},{"id":"y"}]})"),
      99);
  ASSERT_TRUE(journal.ok()) << journal.error().message;
  EXPECT_EQ(journal->source_revision, 0u);
  EXPECT_EQ(journal->run_count, 0u);
  EXPECT_EQ(journal->session_count, 2u);
  EXPECT_EQ(journal->deleted_session_ids, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(journal->workspace_hash, workspace_hash("/w"));
  EXPECT_EQ(journal->created_at, 99u);
  ASSERT_EQ(journal->sessions.size(), 1u);
  EXPECT_EQ(journal->sessions[0].updated_at, 5u);
  EXPECT_EQ(json::write_compact(journal->sessions[0].state), R"({"runs":[],"session":{"id":"a","updatedAt":5}})");
  EXPECT_EQ(build_primary_commit_journal("/w", J(R"({"workspaceKey":"/v","sessions":[]})"), 1).error().message,
            "AI session v2 shadow source workspaceKey does not match");
  EXPECT_EQ(build_primary_commit_journal("/w", J(R"({"workspaceKey":"/w"})"), 1).error().message,
            "AI session v2 shadow source is missing sessions");
}

TEST(PrimaryCommitJournal, CommitsAreRepeatableAndChecked) {
  mirel::testing::TempDir dir;
  ManualClock clock(5000);
  PrimaryCommitOptions options;
  options.clock = &clock;
  const json::Value document =
      J(R"({"workspaceKey":"/w","updatedAt":10,"sessions":[{"id":"a","messages":[]}],"runs":[{"sessionId":"a"}]})");
  auto journal = build_primary_commit_journal("/w", document, 1);
  ASSERT_TRUE(journal.ok());
  const fs::path workspace = dir / workspace_hash("/w");
  auto first = commit_v2_primary_workspace(workspace, *journal, options);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->marker.completed_at, 5000u);
  EXPECT_EQ(first->marker.source_revision, 10u);
  const std::string session_log = read_bytes(v2_session_directory(workspace, "a") / "session.jsonl.zst");
  const std::string marker = read_bytes(workspace / "migration.json");

  clock.advance(std::chrono::milliseconds(1000));
  auto again = commit_v2_primary_workspace(workspace, *journal, options);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(read_bytes(v2_session_directory(workspace, "a") / "session.jsonl.zst"), session_log);
  EXPECT_EQ(read_bytes(workspace / "migration.json"), marker);
  EXPECT_EQ(again->marker.completed_at, 5000u);

  // The right hash in the wrong folder.
  fs::create_directories(dir / "elsewhere");
  EXPECT_EQ(commit_v2_primary_workspace(dir / "elsewhere", *journal, options).error().message,
            "V2 primary commit journal identity is invalid");
}

TEST(PrimaryCommitJournal, AFailedCommitLeavesTheJournalForTheNextAttempt) {
  mirel::testing::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path workspace = v2_workspace_directory(home, "/w");
  // Written through the journal but with a session state that lacks its runs.
  auto journal = build_primary_commit_journal("/w", J(R"({"workspaceKey":"/w","sessions":[{"id":"a"}]})"), 1);
  ASSERT_TRUE(journal.ok());
  journal->sessions[0].state.erase("runs");
  EXPECT_EQ(commit_v2_primary_workspace(workspace, *journal).error().message,
            "V2 primary commit journal runs payload is missing");
  EXPECT_TRUE(fs::exists(v2_session_directory(workspace, "a") / "session.jsonl.zst"));

  auto committed = write_primary_commit_journal(home, "/w", J(R"({"workspaceKey":"/w","sessions":[5]})"));
  ASSERT_TRUE(committed.ok()) << committed.error().message;
  EXPECT_FALSE(read_primary_commit_journal(workspace)->has_value());
  EXPECT_TRUE(remove_primary_commit_journal(workspace).ok());

  // A journal on disk reads back whole.
  std::string text = json::encode_compact(*journal) + "\n";
  ASSERT_TRUE(write_v2_file_atomically(workspace / "primary-commit.json.zst", *v2_compress(text), "v2 primary commit journal").ok());
  auto read = read_primary_commit_journal(workspace);
  ASSERT_TRUE(read.ok() && read->has_value()) << (read.ok() ? "" : read.error().message);
  EXPECT_EQ(json::encode_compact(**read) + "\n", text);
  write_bytes(workspace / "primary-commit.json.zst", "zz");
  EXPECT_TRUE(read_primary_commit_journal(workspace).error().message.starts_with(
      "Unable to decompress v2 primary commit journal: "));
}

TEST(PrimaryCommitJournal, ScopesAndSessionTimes) {
  const json::Value document = J(R"({"workspaceKey":"/w","sessions":[{"id":"a"},{"id":"b","updatedAt":3}],
      "runs":[{"sessionId":"a","updatedAt":9},{"sessionId":"a","updatedAt":4},{"sessionId":"a","updatedAt":"x"}]})");
  auto whole = build_primary_commit_journal("/w", document, 1);
  ASSERT_EQ(whole->sessions.size(), 2u);
  EXPECT_EQ(whole->sessions[0].updated_at, 9u);  // the latest of its runs
  EXPECT_EQ(whole->sessions[1].updated_at, 3u);
  PrimaryCommitScope named{PrimaryCommitScope::Kind::named_sessions, {"b", " a"}};
  auto only_b = build_primary_commit_journal("/w", document, 1, named);
  ASSERT_EQ(only_b->sessions.size(), 1u);
  EXPECT_EQ(only_b->sessions[0].session_id, "b");
  auto deletion = build_primary_commit_journal("/w", document, 1, {PrimaryCommitScope::Kind::deletion, {}});
  EXPECT_TRUE(deletion->sessions.empty());
  EXPECT_EQ(deletion->session_count, 2u);
}

TEST(PrimaryCommitJournal, AnInterruptedCommitIsFinishedFromItsJournal) {
  mirel::testing::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path workspace = v2_workspace_directory(home, "/w");
  EXPECT_FALSE(finish_interrupted_primary_commit(workspace, "/w")->has_value());

  const json::Value document = J(R"({"workspaceKey":"/w","activeSessionId":"a","updatedAt":4,
      "sessions":[{"id":"a","t":"x"},{"id":"b"}],"runs":[{"sessionId":"b"}]})");
  auto journal = build_primary_commit_journal("/w", document, 1);
  ASSERT_TRUE(journal.ok());
  // The commit got as far as the first session's log, then the process ended.
  PrimaryCommitJournal partial = *journal;
  partial.sessions.resize(1);
  partial.workspace_state = J("{}");  // fails to rebuild: the commit stops after the session logs
  EXPECT_FALSE(commit_v2_primary_workspace(workspace, partial, {}).ok());
  const std::string first_log = read_bytes(v2_session_directory(workspace, "a") / "session.jsonl.zst");
  ASSERT_TRUE(write_v2_file_atomically(workspace / "primary-commit.json.zst",
                                       *v2_compress(json::encode_compact(*journal) + "\n"), "v2 primary commit journal")
                  .ok());

  EXPECT_EQ(finish_interrupted_primary_commit(workspace, "/other").error().message,
            "V2 primary commit journal belongs to another workspace");
  auto finished = finish_interrupted_primary_commit(workspace, "/w");
  ASSERT_TRUE(finished.ok()) << finished.error().message;
  ASSERT_TRUE(finished->has_value());
  EXPECT_FALSE(fs::exists(workspace / "primary-commit.json.zst"));
  EXPECT_EQ(read_bytes(v2_session_directory(workspace, "a") / "session.jsonl.zst"), first_log);
  EXPECT_TRUE(fs::exists(v2_session_directory(workspace, "b") / "session.jsonl.zst"));
  EXPECT_EQ(read_bytes(workspace / "primary.enabled"), "version=1\nworkspaceHash=" + workspace_hash("/w") + "\n");

  auto rebuilt = load_v2_workspace_state(workspace, std::string("/w"));
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message;
  const MigrationMarker marker = (*finished)->marker;
  EXPECT_TRUE(check_marker_matches_reconstruction(marker, *rebuilt).ok());
  MigrationMarker behind = marker;
  behind.workspace_last_seq += 1;
  EXPECT_EQ(check_marker_matches_reconstruction(behind, *rebuilt).error().message,
            "V2 primary migration marker does not match reconstructed facts");
  MigrationMarker revision = marker;
  revision.source_revision = 0;
  EXPECT_FALSE(check_marker_matches_reconstruction(revision, *rebuilt).ok());
}

}  // namespace
}  // namespace mirel::agent
