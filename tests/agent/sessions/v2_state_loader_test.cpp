#include "agent/sessions/v2_state_loader.h"

#include <gtest/gtest.h>

#include "agent/sessions/primary_commit_journal.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_state_digest.h"
#include "agent/sessions/v2_state_writer.h"
#include "agent/sessions/v2_test_support.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

const std::string kKey = "/home/dev/firmware/blinky";

class V2StateLoaderTest : public ::testing::Test {
 protected:
  fs::path workspace_dir() const { return dir_.path() / workspace_hash(kKey); }
  fs::path session_dir(std::string_view id) const { return v2_session_directory(workspace_dir(), id); }

  Status write_session(std::string_view id, std::string_view state) {
    auto written = write_v2_session_state(session_dir(id) / "session.jsonl.zst", session_dir(id) / "snapshot.json.zst",
                                          V2LogIdentity::for_session(kKey, std::string(id)), J(state), 1);
    return written.ok() ? Status() : written.failure();
  }

  // A session log made of the given JSON records, framed by the Python frame tool.
  void frame_records(std::string_view id, const std::vector<std::string>& records) {
    fs::create_directories(session_dir(id));
    for (std::size_t i = 0; i < records.size(); ++i) {
      const fs::path record = dir_.path() / ("record" + std::to_string(i) + ".json");
      write_bytes(record, records[i] + "\n");
      bool ran = false;
      run_command(frame_tool() + " frame " + shell_quote((session_dir(id) / "session.jsonl.zst").string()) + " " +
                      shell_quote(record.string()),
                  &ran);
      ASSERT_TRUE(ran);
    }
  }

  std::string load_session_error(std::string_view id) {
    auto loaded = load_v2_session_state(workspace_dir(), kKey, id);
    return loaded.ok() ? std::string() : loaded.error().message;
  }

  mirel::testing::TempDir dir_;
};

std::string header(std::string_view id) {
  return R"({"recordType":"header","formatVersion":2,"scope":"session","workspaceKey":")" + kKey +
         R"(","sessionId":")" + std::string(id) + R"(","createdAt":1})";
}
std::string event(int seq, std::string_view kind, std::string_view payload) {
  return R"({"recordType":"event","seq":)" + std::to_string(seq) + R"(,"eventId":"e","kind":")" + std::string(kind) +
         R"(","createdAt":1,"payload":)" + std::string(payload) + "}";
}

TEST_F(V2StateLoaderTest, FullReplayRules) {
  const std::string baseline = R"({"session":{"id":"s"},"runs":[]})";
  const std::string patch = R"([{"op":"set","path":["runs"],"value":[1]}])";
  const std::string note = R"({"recordType":"note","seq":2,"eventId":"e","kind":"state_patch","createdAt":1,"payload":[]})";
  struct Case {
    std::vector<std::string> records;
    std::string error;
  };
  const Case cases[] = {
      {{header("s"), event(1, "legacy_baseline", baseline), event(2, "state_patch", patch)}, ""},
      {{header("s")}, "V2 session event log has no baseline"},
      {{header("s"), event(1, "legacy_baseline", baseline), event(2, "state_patch", patch), event(4, "state_patch", patch)},
       "V2 session event sequence mismatch: expected 3, got 4"},
      {{header("s"), event(1, "legacy_baseline", baseline), event(2, "legacy_baseline", baseline)},
       "V2 session event log contains a misplaced baseline"},
      {{header("s"), event(1, "state_patch", patch)}, "V2 session event log contains a patch before its baseline"},
      {{header("s"), event(1, "legacy_baseline", baseline), event(2, "squash", "1")},
       "V2 session event log contains unsupported event kind `squash`"},
      {{header("s"), event(1, "legacy_baseline", baseline), event(2, "state_patch", "{}")},
       "Unable to parse v2 session state patch: invalid type: map, expected a sequence"},
      {{header("s"), event(1, "legacy_baseline", baseline), note, event(3, "state_patch", patch)},
       "V2 session event sequence mismatch: expected 2, got 2"},
      {{header("s"), event(1, "legacy_baseline", baseline), note}, "V2 session event log has an unknown record type"},
      {{header("other"), event(1, "legacy_baseline", baseline)}, "V2 session event log identity does not match its path"},
      {{header("s"), event(1, "legacy_baseline", R"({"session":{"id":"x"},"runs":[]})")},
       "V2 session state id does not match its path session=s"},
      {{header("s"), event(1, "legacy_baseline", R"({"runs":[]})")}, "V2 session state is missing session payload session=s"},
      {{header("s"), event(1, "legacy_baseline", R"({"session":{"id":"s"},"runs":{}})")},
       "V2 session state is missing runs array session=s"},
      {{header("s"), event(1, "legacy_baseline", R"({"session":{"id":"  s "},"runs":[]})")}, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::remove_all(session_dir("s"));
    frame_records("s", cases[i].records);
    EXPECT_EQ(load_session_error("s"), cases[i].error) << "case " << i;
  }
}

TEST_F(V2StateLoaderTest, SnapshotsAreUsedWhenValidAndPassedOverOtherwise) {
  ASSERT_TRUE(write_session("s", R"({"session":{"id":"s"},"runs":[]})").ok());
  const fs::path log = session_dir("s") / "session.jsonl.zst";
  const fs::path snapshot = session_dir("s") / "snapshot.json.zst";
  const std::uint64_t second = size_of(log);
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(write_session("s", R"({"session":{"id":"s","n":)" + std::to_string(i) + R"(},"runs":[]})").ok());
  // A damaged middle frame is never read while the snapshot covers the whole log.
  run_command(frame_tool() + " flip " + shell_quote(log.string()) + " " + std::to_string(second + 25));
  auto loaded = load_v2_session_state(workspace_dir(), kKey, "s");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->session["n"], 3);
  run_command(frame_tool() + " flip " + shell_quote(log.string()) + " " + std::to_string(second + 25));

  // A snapshot of another session, or with a wrong digest, leads to a full replay.
  auto stored = **read_v2_snapshot(snapshot);
  MaterializedSnapshot foreign = stored;
  foreign.session_id = "t";
  ASSERT_TRUE(write_v2_snapshot(snapshot, foreign).ok());
  EXPECT_EQ(load_v2_session_state(workspace_dir(), kKey, "s")->session["n"], 3);
  MaterializedSnapshot wrong = stored;
  wrong.digest = std::string(64, '0');
  ASSERT_TRUE(write_v2_snapshot(snapshot, wrong).ok());
  auto replayed = load_v2_log_state(log, snapshot, V2LogIdentity::for_session(kKey, "s"));
  ASSERT_TRUE(replayed.ok());
  EXPECT_EQ(replayed->digest, stored.digest);
  EXPECT_EQ(replayed->last_seq, 4u);
}

// The legacy document split into the store by a primary commit and rebuilt from it.
TEST_F(V2StateLoaderTest, ALegacyWorkspaceComesBackByteForByte) {
  const std::string fixture = read_bytes(fs::path(MIREL_TEST_FIXTURES) / "sessions" / "legacy_workspace.json");
  const json::Value document = J(fixture);
  ASSERT_EQ(*format_workspace_document(document), fixture);

  auto committed = write_primary_commit_journal(dir_.path() / "home", kKey, document);
  ASSERT_TRUE(committed.ok()) << committed.error().message;
  const fs::path workspace = v2_workspace_directory(dir_.path() / "home", kKey);
  EXPECT_FALSE(fs::exists(workspace / "primary-commit.json.zst"));
  auto loaded = load_v2_workspace_state(workspace, kKey);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(*format_workspace_document(loaded->document), fixture);
  EXPECT_EQ(loaded->document_digest, *compute_v2_state_digest(document));
  EXPECT_EQ(loaded->session_count, 7u);
  EXPECT_EQ(loaded->run_count, 5u);
  EXPECT_EQ(loaded->last_seq, 1u);
  EXPECT_EQ(committed->marker.source_digest, loaded->document_digest);
  EXPECT_EQ(committed->marker.workspace_state_digest, loaded->state_digest);
  ASSERT_EQ(committed->sessions.size(), 2u);  // "s-main" and "s-spaced"
  EXPECT_EQ(committed->sessions[1].session_id, "s-spaced");

  // The key of the log header must name the folder and the request.
  EXPECT_EQ(load_v2_workspace_state(workspace, std::string("/other")).error().message,
            "V2 workspace event log workspaceKey does not match the requested workspace");
  const fs::path upper = workspace.parent_path() / [&] {
    std::string name = workspace_hash(kKey);
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    return name;
  }();
  fs::rename(workspace, upper);
  EXPECT_EQ(load_v2_workspace_state(upper).error().message,
            "V2 workspace event log workspaceKey does not match its directory");
}

TEST_F(V2StateLoaderTest, WorkspaceLogChecks) {
  const fs::path workspace = workspace_dir();
  ASSERT_TRUE(write_session("s", R"({"session":{"id":"s"},"runs":[]})").ok());
  // A session log in the workspace log's place.
  fs::create_directories(workspace);
  fs::copy_file(session_dir("s") / "session.jsonl.zst", workspace / "workspace.jsonl.zst");
  EXPECT_EQ(load_v2_workspace_state(workspace).error().message,
            "V2 workspace event log header identity does not match its path");
  fs::remove(workspace / "workspace.jsonl.zst");
  auto written = write_v2_session_state(workspace / "workspace.jsonl.zst", workspace / "workspace.snapshot.json.zst",
                                        V2LogIdentity::for_workspace(kKey), J(R"({"compatibilityLayoutVersion":2,"runsAreArray":true,"sessionOrder":[],"workspaceFields":{}})"), 1);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(load_v2_workspace_state(workspace).error().message,
            "V2 workspace state does not preserve the exact compatibility layout: missing field `runOrder`");
}

}  // namespace
}  // namespace mirel::agent
