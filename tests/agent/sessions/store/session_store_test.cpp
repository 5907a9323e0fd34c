#include "agent/sessions/store/session_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "agent/sessions/primary_commit_journal.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "platform/process.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kWorkspace = "/work/app";

using testing::J;

json::Value session(const std::string& id, std::uint64_t updated_at) {
  return {{"id", id}, {"updatedAt", updated_at}, {"messages", json::Value::array({json::Value{{"id", id + "-m"}}})}};
}

class SessionStore : public ::testing::Test {
 protected:
  SessionStore() { env.set("MIREL_AI_HOME", home.path().string()); }
  mirel::testing::TempDir home;
  mirel::testing::ScopedEnv env;

  json::Value document() {
    auto read = read_workspace_sessions(kWorkspace);
    EXPECT_TRUE(read.ok()) << read.error().message;
    return read.ok() && read->contents ? J(*read->contents) : json::Value();
  }
  void insert(const std::string& id, std::uint64_t updated_at) {
    auto inserted = insert_workspace_session(kWorkspace, session(id, updated_at), {});
    ASSERT_TRUE(inserted.ok()) << inserted.error().message;
  }
  fs::path directory() { return v2_workspace_directory(home.path(), kWorkspace); }
  void edit_marker(const std::function<void(json::Value&)>& edit) {
    json::Value marker = J(mirel::testing::read_whole_file(directory() / "migration.json"));
    edit(marker);
    std::ofstream(directory() / "migration.json", std::ios::trunc) << marker.dump(2);
  }
};

std::vector<std::string> ids_of(const json::Value& document) {
  std::vector<std::string> ids;
  for (const json::Value& entry : document["sessions"]) ids.push_back(entry["id"].get<std::string>());
  return ids;
}

TEST_F(SessionStore, ACommitOfAnotherProcessIsNotOverwrittenByTheCachedDocument) {
  insert("mine", 10);
  platform::ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "session-save-loop", std::string(kWorkspace), "theirs", "1"};
  auto other = platform::spawn_process(options);
  ASSERT_TRUE(other.ok());
  auto status = other->wait();
  ASSERT_TRUE(status.ok() && status->success());
  SessionUpdate update;
  update.session = session("mine", 20);
  update.updated_at = 20;
  ASSERT_TRUE(update_workspace_session(kWorkspace, std::move(update)).ok());
  EXPECT_EQ(ids_of(document()), (std::vector<std::string>{"mine", "theirs-0"}));
}

TEST_F(SessionStore, BrokenVersionTwoStateIsReportedNotOverwritten) {
  const std::string legacy = R"({"version":1,"workspaceKey":"/work/app","updatedAt":3,"sessions":[{"id":"s","messages":[{"id":"m"}]}],"runs":[]})";
  home.write(fs::path("sessions") / (workspace_hash(kWorkspace) + ".json"), legacy);
  ASSERT_EQ(ids_of(document()), std::vector<std::string>{"s"});

  edit_marker([](json::Value& marker) { marker["sourceDigest"] = std::string(64, '0'); });
  auto mismatch = read_workspace_sessions(kWorkspace);
  ASSERT_FALSE(mismatch.ok()) << "the cached document is dropped once the marker changed";
  EXPECT_EQ(mismatch.error().message, "V2 primary migration marker does not match reconstructed facts");

  std::ofstream(directory() / "migration.json", std::ios::trunc) << "{broken";
  auto invalid = read_workspace_sessions(kWorkspace);
  ASSERT_FALSE(invalid.ok());
  EXPECT_TRUE(invalid.error().message.starts_with("V2 primary session storage is invalid and Legacy data was preserved: "))
      << invalid.error().message;
  EXPECT_EQ(mirel::testing::read_whole_file(home.path() / "sessions" / (workspace_hash(kWorkspace) + ".json")), legacy);

  fs::remove(directory() / "primary.enabled");
  auto rebuilt = read_workspace_sessions(kWorkspace);
  ASSERT_TRUE(rebuilt.ok()) << "without the guard the legacy document is imported again";
  EXPECT_TRUE(rebuilt->migrated);
}

TEST_F(SessionStore, JournalOfAnotherWorkspaceStaysAndFails) {
  insert("s", 1);
  json::Value other = new_empty_workspace_document("/work/other");
  auto journal = build_primary_commit_journal("/work/other", other, 5);
  ASSERT_TRUE(journal.ok());
  auto compressed = v2_compress(json::encode_compact(*journal) + "\n");
  ASSERT_TRUE(write_v2_file_atomically(directory() / kV2PrimaryCommitJournalName, *compressed, "journal").ok());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto read = read_workspace_sessions(kWorkspace);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "V2 primary commit journal belongs to another workspace");
  }
  EXPECT_TRUE(fs::exists(directory() / kV2PrimaryCommitJournalName));
}

TEST_F(SessionStore, DeletionTombstonesAndActiveSession) {
  insert("a", 1);
  insert("b", 2);
  insert("c", 3);
  ASSERT_EQ(document()["activeSessionId"], "c");
  auto deleted = delete_workspace_session(kWorkspace, "c", 10);
  ASSERT_TRUE(deleted.ok());
  json::Value after = J(*deleted->contents);
  EXPECT_EQ(after["activeSessionId"], "b") << "the first remaining session";
  ASSERT_TRUE(delete_workspace_session(kWorkspace, "nobody", 4).ok());
  ASSERT_TRUE(delete_workspace_session(kWorkspace, "c", 20).ok());
  after = document();
  EXPECT_EQ(after["deletedSessions"], J(R"([{"deletedAt":4,"id":"nobody"},{"deletedAt":20,"id":"c"}])"));
  EXPECT_EQ(after["updatedAt"], 20);
  ASSERT_TRUE(delete_workspace_session(kWorkspace, "a", 21).ok());
  ASSERT_TRUE(delete_workspace_session(kWorkspace, "b", 22).ok());
  EXPECT_EQ(document()["activeSessionId"], "");
  EXPECT_EQ(delete_workspace_session(kWorkspace, "  ", 23).error().message, "AI session id cannot be empty");
}

TEST_F(SessionStore, FailedWriteLeavesTheLastCommitReadable) {
  insert("a", 1);
  auto refused = select_workspace_session(kWorkspace, "ghost", 5);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "AI session id is not present in the workspace sessions file");
  EXPECT_EQ(ids_of(document()), std::vector<std::string>{"a"});
  auto detail = read_workspace_session(kWorkspace, " a ");
  ASSERT_TRUE(detail.ok());
  EXPECT_EQ(detail->path, (directory() / "workspace.jsonl.zst").generic_string());
  EXPECT_EQ(detail->migration_state, "v2_primary");
  auto missing = read_workspace_session("/work/empty", "a");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "AI session was not found in the requested workspace");
  EXPECT_FALSE(fs::exists(v2_workspace_directory(home.path(), "/work/empty")));
}

TEST(SessionSaveReason, KnownReasonsOnly) {
  EXPECT_EQ(normalize_save_reason("semantic"), "semantic");
  EXPECT_EQ(normalize_save_reason("stream_delta"), "stream_delta");
  for (std::string_view other : {"Semantic", " semantic", "", "unspecified", "later"})
    EXPECT_EQ(normalize_save_reason(other), "unspecified") << other;
}

}  // namespace
}  // namespace mirel::agent
