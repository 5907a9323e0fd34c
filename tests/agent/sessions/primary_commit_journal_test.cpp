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

}  // namespace
}  // namespace mirel::agent
