#include "agent/sessions/v2_state_writer.h"

#include <signal.h>

#include <sstream>

#include <gtest/gtest.h>

#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_state_digest.h"
#include "agent/sessions/v2_state_loader.h"
#include "agent/sessions/v2_test_support.h"
#include "base/clock.h"
#include "platform/process.h"
#include "support/process_support.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

class V2StateWriterTest : public ::testing::Test {
 protected:
  V2StateWriterTest() : clock_(1'700'000'000'000) {
    options_.clock = &clock_;
    options_.warn = [this](std::string_view line) { warnings_.emplace_back(line); };
  }

  Result<V2StateWriteResult> write(std::string_view state, std::uint64_t updated_at = 100) {
    return write_value(J(state), updated_at);
  }
  Result<V2StateWriteResult> write_value(const json::Value& state, std::uint64_t updated_at = 100) {
    return write_v2_session_state(log_, snapshot_, identity_, state, updated_at, options_);
  }
  Result<V2LogState> load() { return load_v2_log_state(log_, snapshot_, identity_); }
  std::vector<json::Value> records() {
    auto scan = scan_v2_event_log(log_);
    EXPECT_TRUE(scan.ok()) << scan.error().message;
    return scan.ok() ? scan->records : std::vector<json::Value>{};
  }
  MaterializedSnapshot snapshot() {
    auto read = read_v2_snapshot(snapshot_);
    EXPECT_TRUE(read.ok() && read->has_value());
    return read.ok() && read->has_value() ? **read : MaterializedSnapshot{};
  }

  mirel::testing::TempDir dir_;
  fs::path log_ = dir_ / "sessions" / "abc" / "session.jsonl.zst";
  fs::path snapshot_ = dir_ / "sessions" / "abc" / "snapshot.json.zst";
  V2LogIdentity identity_ = V2LogIdentity::for_session("/work/p", "s1");
  ManualClock clock_;
  V2StateWriteOptions options_;
  std::vector<std::string> warnings_;
};

TEST_F(V2StateWriterTest, FirstWriteIsABaselineWithASnapshotEvenWhenDeferred) {
  options_.defer_snapshot = true;
  auto written = write(R"({"session":{"id":"s1","createdAt":50},"runs":[]})", 40);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 1u);
  EXPECT_EQ(written->digest, *compute_v2_state_digest(J(R"({"runs":[],"session":{"createdAt":50,"id":"s1"}})")));
  auto log = records();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["formatVersion"], 2);
  EXPECT_EQ(log[0]["createdAt"], 50);  // the state's own creation time
  EXPECT_EQ(log[1]["kind"], "legacy_baseline");
  EXPECT_EQ(log[1]["createdAt"], 50);  // never before the state's creation
  EXPECT_EQ(log[1]["eventId"], v2_event_id(identity_, 1, written->digest));
  EXPECT_EQ(snapshot().last_seq, 1u);
  EXPECT_EQ(snapshot().log_bytes, size_of(log_));

  auto again = write(R"({"session":{"id":"s1","createdAt":50},"runs":[]})", 41);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->seq, 1u);
  EXPECT_EQ(again->digest, written->digest);
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(V2StateWriterTest, ChangesAreStoredAsPatches) {
  ASSERT_TRUE(write(R"({"t":"abc","a":[1,2,3]})").ok());
  ASSERT_TRUE(write(R"({"t":"abcdef","a":[1,2,3]})").ok());
  ASSERT_TRUE(write(R"({"t":"ab","a":[1,2]})").ok());
  ASSERT_TRUE(write(R"({"t":"ab","a":[1,2,4,5]})").ok());
  auto log = records();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(json::write_compact(log[2]["payload"]), R"([{"op":"append_string","path":["t"],"suffix":"def"}])");
  EXPECT_EQ(json::write_compact(log[3]["payload"]),
            R"([{"op":"set","path":["a"],"value":[1,2]},{"op":"set","path":["t"],"value":"ab"}])");
  EXPECT_EQ(json::write_compact(log[4]["payload"]), R"([{"op":"append_array","path":["a"],"values":[4,5]}])");
  EXPECT_EQ(log[4]["kind"], "state_patch");
  EXPECT_EQ(json::write_compact(load()->state), R"({"a":[1,2,4,5],"t":"ab"})");
}

// Forty deferred writes: the log, the snapshot and every frame's payload as the zstd tool sees it.
TEST_F(V2StateWriterTest, FortyDeferredWrites) {
  options_.defer_snapshot = true;
  V2StateWriteResult last;
  for (int i = 1; i <= 40; ++i) {
    auto written = write(R"({"session":{"id":"s1","n":)" + std::to_string(i) + "},\"runs\":[]}", 100 + i);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(written->seq, static_cast<std::uint64_t>(i));
    last = *written;
    const std::uint64_t expected_snapshot = i < 16 ? 1 : i < 32 ? 16 : 32;
    EXPECT_EQ(snapshot().last_seq, expected_snapshot) << "after write " << i;
  }
  auto log = records();
  ASSERT_EQ(log.size(), 41u);
  EXPECT_EQ(log[0]["recordType"], "header");
  for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i]["seq"], i);
  const MaterializedSnapshot stored = snapshot();
  EXPECT_EQ(stored.last_seq, 32u);
  ASSERT_TRUE(stored.log_bytes.has_value());

  auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->digest, last.digest);
  EXPECT_EQ(loaded->last_seq, last.seq);

  const fs::path payloads = dir_ / "payloads";
  fs::create_directories(payloads);
  bool ran = false;
  std::istringstream frames(run_command(frame_tool() + " extract " + shell_quote(log_.string()) + " " +
                                        shell_quote(payloads.string()), &ran));
  ASSERT_TRUE(ran);
  int count = 0;
  for (std::string line; std::getline(frames, line); ++count) {
    std::istringstream fields(line);
    std::string index, offset, length, digest;
    fields >> index >> offset >> length >> digest;
    if (index == "33") {
      EXPECT_EQ(std::stoull(offset), *stored.log_bytes);  // replay resumes here
    }
    bool decompressed = false;
    const std::string text =
        run_command("zstd -d -q -c " + shell_quote((payloads / (index + ".zst")).string()), &decompressed);
    ASSERT_TRUE(decompressed) << index;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << index;
    EXPECT_TRUE(json::parse(text).ok()) << index;
    EXPECT_EQ(sha256_hex(text), digest) << index;
  }
  EXPECT_EQ(count, 41);
}

TEST_F(V2StateWriterTest, MissingAndBrokenFiles) {
  fs::create_directories(log_.parent_path());
  write_bytes(snapshot_, "x");
  // An unreadable snapshot without its log is an error, not a fresh start.
  EXPECT_TRUE(write("{}").error().message.starts_with("Unable to decompress v2 session snapshot: "));
  MaterializedSnapshot orphan;
  orphan.scope = "session";
  orphan.workspace_key = "/work/p";
  orphan.session_id = "s1";
  orphan.state = J("{}");
  orphan.digest = *compute_v2_state_digest(orphan.state);
  ASSERT_TRUE(write_v2_snapshot(snapshot_, orphan).ok());
  EXPECT_EQ(write("{}").error().message, "V2 session fact log is missing while its snapshot exists");
  fs::remove(snapshot_);

  // A log holding only its header.
  EventLogEvent bad;
  bad.seq = 2;
  ASSERT_FALSE(append_v2_event(log_, make_event_log_header(identity_, 1), bad).ok());
  EXPECT_EQ(write("{}").error().message, "V2 session event log has no baseline");
  EXPECT_EQ(load().error().message, "V2 session event log has no baseline");
}

TEST_F(V2StateWriterTest, ALogBehindItsSnapshotIsReportedNotRebuilt) {
  ASSERT_TRUE(write(R"({"n":1})").ok());
  ASSERT_TRUE(write(R"({"n":2})").ok());
  const std::string two_events = read_bytes(log_);
  ASSERT_TRUE(write(R"({"n":3})").ok());
  write_bytes(log_, two_events);
  EXPECT_EQ(write(R"({"n":4})").error().message, "V2 session fact log is behind its snapshot: log seq 2, snapshot seq 3");
  EXPECT_EQ(load().error().message, "V2 session event log is behind its snapshot: log seq 2, snapshot seq 3");
}

TEST_F(V2StateWriterTest, WorkspaceLogsNameTheWorkspaceKeyInEventIds) {
  identity_ = V2LogIdentity::for_workspace("/work/p");
  auto written = write(R"({"a":1})");
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(records()[1]["eventId"], v2_event_id(identity_, 1, written->digest));
  EXPECT_FALSE(records()[0].contains("sessionId"));
  EXPECT_FALSE(snapshot().session_id.has_value());
}

TEST_F(V2StateWriterTest, AnUnreadableSnapshotBesideItsLogIsRebuiltAndReplaced) {
  ASSERT_TRUE(write(R"({"n":1})").ok());
  write_bytes(snapshot_, "garbage");
  auto written = write(R"({"n":1})", 7);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 1u);
  EXPECT_EQ(snapshot().updated_at, 7u);
  EXPECT_EQ(snapshot().digest, written->digest);
}

// A state that differs only in the sign of a zero has another digest; it must still be storable.
TEST_F(V2StateWriterTest, ASignedZeroChangeIsStored) {
  ASSERT_TRUE(write(R"({"t":0.0})").ok());
  auto written = write(R"({"t":-0.0})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 2u);
  EXPECT_EQ(json::write_compact(records()[2]["payload"]), R"([{"op":"set","path":["t"],"value":-0.0}])");
  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(json::write_compact(loaded->state), R"({"t":-0.0})");
  EXPECT_EQ(write(R"({"t":-0.0})")->seq, 2u);
}

// A snapshot that fails its check no longer blocks writes: the writer rebuilds from the log.
TEST_F(V2StateWriterTest, ASnapshotFailingItsCheckIsRebuiltWithAWarning) {
  ASSERT_TRUE(write(R"({"n":1})").ok());
  MaterializedSnapshot wrong = snapshot();
  wrong.state = J(R"({"n":99})");
  ASSERT_TRUE(write_v2_snapshot(snapshot_, wrong).ok());

  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(json::write_compact(loaded->state), R"({"n":1})");

  auto written = write(R"({"n":2})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 2u);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("V2 session snapshot digest does not match its state"), std::string::npos);
  EXPECT_EQ(snapshot().last_seq, 2u);
  EXPECT_EQ(json::write_compact(load()->state), R"({"n":2})");

  MaterializedSnapshot foreign = snapshot();
  foreign.session_id = "s2";
  ASSERT_TRUE(write_v2_snapshot(snapshot_, foreign).ok());
  ASSERT_TRUE(write(R"({"n":3})").ok());
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[1].find("V2 session snapshot identity does not match its path"), std::string::npos);
}

// A patch is checked before it is appended: a state the stored form cannot hold appends nothing.
TEST_F(V2StateWriterTest, APatchThatDoesNotReplayIsNotAppended) {
  ASSERT_TRUE(write(R"({"t":"x"})").ok());
  const std::uint64_t before = size_of(log_);
  json::Value state = J(R"({"t":"x"})");
  state["t"] = std::string("x\xff");  // the JSON text turns the invalid byte into U+FFFD
  EXPECT_EQ(write_value(state).error().message, "V2 session state patch verification failed");
  EXPECT_EQ(size_of(log_), before);
  EXPECT_EQ(write(R"({"t":"xy"})")->seq, 2u);
}

TEST_F(V2StateWriterTest, ALogCutShortIsRepairedByTheNextWrite) {
  ASSERT_TRUE(write(R"({"n":1})").ok());
  options_.defer_snapshot = true;
  ASSERT_TRUE(write(R"({"n":2})").ok());
  ASSERT_TRUE(write(R"({"n":3})").ok());
  fs::resize_file(log_, size_of(log_) - 10);
  auto written = write(R"({"n":4})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 3u);  // event 3 was lost with the cut; the sequence goes on from 2
  auto log = records();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3]["seq"], 3);
  EXPECT_EQ(json::write_compact(load()->state), R"({"n":4})");
}

TEST_F(V2StateWriterTest, AFlippedByteInAMiddleFrameFailsScansWhileWritesGoOn) {
  ASSERT_TRUE(write(R"({"n":1})").ok());
  const std::uint64_t second = size_of(log_);
  ASSERT_TRUE(write(R"({"n":2})").ok());
  ASSERT_TRUE(write(R"({"n":3})").ok());
  bool ran = false;
  run_command(frame_tool() + " flip " + shell_quote(log_.string()) + " " + std::to_string(second + 25), &ran);
  ASSERT_TRUE(ran);
  EXPECT_EQ(scan_v2_event_log(log_).error().message, "V2 session event frame checksum does not match");
  auto written = write(R"({"n":4})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 4u);
  EXPECT_EQ(json::write_compact(load()->state), R"({"n":4})");  // through the snapshot, no scan
}

TEST_F(V2StateWriterTest, ReplayingATailAfterASnapshot) {
  ASSERT_TRUE(write(R"({"n":1})").ok());
  MaterializedSnapshot first = snapshot();
  options_.defer_snapshot = true;
  ASSERT_TRUE(write(R"({"n":1,"m":[]})").ok());
  ASSERT_TRUE(write(R"({"n":1,"m":[true]})").ok());

  auto replayed = replay_v2_snapshot_tail(first, log_, 77);
  ASSERT_TRUE(replayed.ok()) << replayed.error().message;
  EXPECT_EQ(replayed->last_seq, 3u);
  EXPECT_EQ(replayed->log_bytes, size_of(log_));
  EXPECT_EQ(replayed->updated_at, 77u);
  EXPECT_EQ(replayed->digest, *compute_v2_state_digest(J(R"({"m":[true],"n":1})")));

  MaterializedSnapshot no_offset = first;
  no_offset.log_bytes.reset();
  EXPECT_EQ(replay_v2_snapshot_tail(no_offset, log_, 1).error().message,
            "V2 session snapshot is missing its event log offset");
  MaterializedSnapshot beyond = first;
  beyond.log_bytes = size_of(log_) + 5;
  EXPECT_EQ(replay_v2_snapshot_tail(beyond, log_, 1).error().message,
            "V2 session event log offset " + std::to_string(size_of(log_) + 5) + " exceeds log bytes " +
                std::to_string(size_of(log_)));
  MaterializedSnapshot at_start = first;
  at_start.log_bytes = 0;  // the header and the baseline come first
  EXPECT_EQ(replay_v2_snapshot_tail(at_start, log_, 1).error().message,
            "Unable to parse v2 session event record: missing field `seq`");
  MaterializedSnapshot behind = first;
  behind.last_seq = 0;
  EXPECT_EQ(replay_v2_snapshot_tail(behind, log_, 1).error().message,
            "V2 session snapshot replay sequence mismatch: expected 1, got 2");
  fs::resize_file(log_, size_of(log_) - 3);
  EXPECT_EQ(replay_v2_snapshot_tail(first, log_, 1).error().message,
            "V2 session event log has an incomplete tail after its snapshot");
}

// A writer killed after appending events whose snapshot it had not written yet.
TEST_F(V2StateWriterTest, AWriterKilledBetweenAppendAndSnapshot) {
  platform::ProcessOptions process;
  process.argv = {MIREL_TEST_PROCESS_HELPER, "v2-write-and-hang", log_.string(), snapshot_.string(), "/work/p", "s1",
                  R"({"n":1})", R"({"n":2})", R"({"n":3})"};
  process.stdout_mode = platform::Stdio::pipe;
  auto child = platform::spawn_process(process);
  ASSERT_TRUE(child.ok()) << child.error().message;
  platform::UniqueFd out = child->take_stdout();
  ASSERT_EQ(mirel::testing::read_line(out.get(), std::chrono::seconds(30)), "ready");
  ASSERT_TRUE(child->kill_group(SIGKILL).ok());
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);

  EXPECT_EQ(snapshot().last_seq, 1u);
  auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->last_seq, 3u);
  EXPECT_EQ(json::write_compact(loaded->state), R"({"n":3})");
  auto written = write(R"({"n":4})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->seq, 4u);
  EXPECT_EQ(snapshot().last_seq, 4u);
}

}  // namespace
}  // namespace mirel::agent
