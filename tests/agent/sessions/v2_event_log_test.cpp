#include "agent/sessions/v2_event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

const V2LogIdentity kIdentity = V2LogIdentity::for_session("/work/p", "s1");

EventLogEvent event(std::uint64_t seq) {
  EventLogEvent e;
  e.seq = seq;
  e.event_id = "event-" + std::string(24, '0');
  e.kind = seq == 1 ? "legacy_baseline" : "state_patch";
  e.created_at = 1000 + seq;
  e.payload = seq == 1 ? J(R"({"n":0})") : J(R"([{"op":"set","path":["n"],"value":1}])");
  return e;
}

Status append(const fs::path& log, std::uint64_t seq) {
  return append_v2_event(log, make_event_log_header(kIdentity, 5), event(seq));
}

std::string error_of(const Status& status) { return status.ok() ? std::string() : status.error().message; }
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? std::string() : result.error().message;
}

TEST(V2EventLog, AppendStartsALogWithItsHeaderAndChecksSequence) {
  mirel::testing::TempDir dir;
  const fs::path log = dir / "s" / "session.jsonl.zst";
  EXPECT_EQ(error_of(append(log, 2)), "Session event sequence mismatch: expected 1, got 2");
  // The header went in before the seq check; the log now holds only its header.
  EXPECT_EQ(*read_v2_log_last_record(log), 0u);
  ASSERT_TRUE(append(log, 1).ok());
  ASSERT_TRUE(append(log, 2).ok());
  EXPECT_EQ(error_of(append(log, 2)), "Session event sequence mismatch: expected 3, got 2");
  EXPECT_EQ(*read_v2_log_last_record(log), 2u);

  auto scan = scan_v2_event_log(log);
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->records.size(), 3u);
  EXPECT_EQ(json::write_compact(scan->records[0]),
            R"({"createdAt":5,"formatVersion":2,"recordType":"header","scope":"session","sessionId":"s1","workspaceKey":"/work/p"})");
  EXPECT_EQ(scan->end_offset, size_of(log));
  EXPECT_FALSE(scan->torn_tail);
  auto header = read_v2_log_header(log);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->session_id, "s1");

  auto other = make_event_log_header(V2LogIdentity::for_session("/work/p", "s2"), 5);
  EXPECT_EQ(error_of(append_v2_event(log, other, event(3))),
            "V2 session event log header identity does not match append target");
}

TEST(V2EventLog, AnEmptyFileGetsTheHeaderFirst) {
  mirel::testing::TempDir dir;
  const fs::path log = dir / "session.jsonl.zst";
  write_bytes(log, "");
  ASSERT_TRUE(append(log, 1).ok());
  EXPECT_EQ(scan_v2_event_log(log)->records.size(), 2u);
}

TEST(V2EventLog, ATornTailIsCutBackAndTheNextAppendContinues) {
  mirel::testing::TempDir dir;
  const fs::path log = dir / "session.jsonl.zst";
  ASSERT_TRUE(append(log, 1).ok());
  const std::uint64_t whole = size_of(log);
  ASSERT_TRUE(append(log, 2).ok());
  fs::resize_file(log, size_of(log) - 10);

  auto scan = scan_v2_event_log(log);
  ASSERT_TRUE(scan.ok());
  EXPECT_TRUE(scan->torn_tail);
  EXPECT_EQ(scan->records.size(), 2u);
  EXPECT_EQ(scan->end_offset, whole);

  EXPECT_EQ(*read_v2_log_last_record(log), 1u);
  EXPECT_EQ(size_of(log), whole);
  ASSERT_TRUE(append(log, 2).ok());
  EXPECT_EQ(*read_v2_log_last_record(log), 2u);
}

TEST(V2EventLog, DamageInAMiddleFrameFailsScansButNotAppends) {
  mirel::testing::TempDir dir;
  const fs::path log = dir / "session.jsonl.zst";
  ASSERT_TRUE(append(log, 1).ok());
  const std::uint64_t second_frame = size_of(log);
  ASSERT_TRUE(append(log, 2).ok());
  ASSERT_TRUE(append(log, 3).ok());
  const std::uint64_t before = size_of(log);
  // A byte of the second frame's stored digest, then one of its zstd data.
  bool ran = false;
  run_command(frame_tool() + " flip " + shell_quote(log.string()) + " " + std::to_string(second_frame + 30), &ran);
  ASSERT_TRUE(ran);
  EXPECT_EQ(error_of(scan_v2_event_log(log)), "V2 session event frame checksum does not match");
  run_command(frame_tool() + " flip " + shell_quote(log.string()) + " " + std::to_string(second_frame + 30));
  run_command(frame_tool() + " flip " + shell_quote(log.string()) + " " + std::to_string(second_frame + 60), &ran);
  ASSERT_TRUE(ran);
  const std::string scan_error = error_of(scan_v2_event_log(log));
  EXPECT_TRUE(scan_error == "V2 session event frame checksum does not match" ||
              scan_error == "V2 session event frame uncompressed length does not match" ||
              scan_error.starts_with("Unable to decompress v2 session event frame: "))
      << scan_error;
  EXPECT_EQ(*read_v2_log_last_record(log), 3u);
  EXPECT_EQ(size_of(log), before);  // nothing was cut
  ASSERT_TRUE(append(log, 4).ok());
  EXPECT_EQ(*read_v2_log_last_record(log), 4u);
}

TEST(V2EventLog, ALogWithNoCompleteFrame) {
  mirel::testing::TempDir dir;
  const fs::path log = dir / "session.jsonl.zst";
  ASSERT_TRUE(append(log, 1).ok());
  fs::resize_file(log, 40);
  EXPECT_EQ(error_of(read_v2_log_header(log)), "V2 session event log header frame is truncated");
  EXPECT_EQ(error_of(read_v2_log_last_record(log)), "V2 session event log lost its header during recovery");
  EXPECT_EQ(size_of(log), 0u);

  // A crash during the very first append leaves such a file; the next append starts it over.
  ASSERT_TRUE(append(log, 1).ok());
  fs::resize_file(log, 40);
  ASSERT_TRUE(append(log, 1).ok());
  EXPECT_EQ(*read_v2_log_last_record(log), 1u);
  EXPECT_EQ(scan_v2_event_log(log)->records.size(), 2u);
}

TEST(V2EventLog, OffsetScans) {
  mirel::testing::TempDir dir;
  const fs::path log = dir / "session.jsonl.zst";
  ASSERT_TRUE(append(log, 1).ok());
  const std::uint64_t after_first = size_of(log);
  ASSERT_TRUE(append(log, 2).ok());
  auto tail = scan_v2_event_log_from(log, after_first);
  ASSERT_TRUE(tail.ok());
  ASSERT_EQ(tail->records.size(), 1u);
  EXPECT_EQ(tail->records[0]["seq"], 2);
  EXPECT_EQ(tail->end_offset, size_of(log) - after_first);
  auto at_end = scan_v2_event_log_from(log, size_of(log));
  ASSERT_TRUE(at_end.ok());
  EXPECT_TRUE(at_end->records.empty());
  EXPECT_FALSE(at_end->torn_tail);
  EXPECT_EQ(error_of(scan_v2_event_log_from(log, size_of(log) + 1)),
            "V2 session event log offset " + std::to_string(size_of(log) + 1) + " exceeds log bytes " +
                std::to_string(size_of(log)));
}

TEST(V2EventLog, RecordKinds) {
  struct Case {
    std::string_view record, seq_or_error;
  };
  const Case cases[] = {
      {R"({"recordType":"header"})", "0"},
      {R"({"recordType":"event","seq":9})", "9"},
      {R"({"recordType":"event","seq":-1})", "V2 session event record is missing seq"},
      {R"({"recordType":"event"})", "V2 session event record is missing seq"},
      {R"({"recordType":"Header"})", "V2 session event log has an unknown record type"},
      {R"({"seq":1})", "V2 session event log has an unknown record type"},
  };
  for (const Case& c : cases) {
    auto seq = parse_v2_log_record(J(c.record));
    EXPECT_EQ(seq.ok() ? std::to_string(*seq) : seq.error().message, c.seq_or_error) << c.record;
  }
}

// Frames built and damaged by the Python frame tool, read by the scanner.
TEST(V2EventLog, DamagedFramesGetTheirTexts) {
  mirel::testing::TempDir dir;
  write_bytes(dir / "record.json", "{\"recordType\":\"header\",\"x\":1}\n");
  write_bytes(dir / "big.json", std::string(1000, ' ') + "{}\n");
  write_bytes(dir / "dup.json", "{\"a\":1,\"a\":2}\n");
  write_bytes(dir / "text.json", "not json\n");
  write_bytes(dir / "other.json", "{}\n");
  write_bytes(dir / "deep.json", std::string(200, '[') + std::string(200, ']') + "\n");
  struct Case {
    std::string_view name, source, options, scan_result;
  };
  const Case cases[] = {
      {"good", "record.json", "", "1 record"},
      {"magic", "record.json", "--magic MRL3", "V2 session event frame magic is invalid"},
      {"z0", "record.json", "--z 0", "V2 session compressed frame length is outside limits"},
      {"zbig", "record.json", "--z 67108865", "V2 session compressed frame length is outside limits"},
      {"zmax", "record.json", "--z 67108864", "torn tail"},  // accepted, but the file ends inside it
      {"u0", "record.json", "--u 0", "V2 session uncompressed frame length is outside limits"},
      {"ubig", "record.json", "--u 268435457", "V2 session uncompressed frame length is outside limits"},
      {"bomb", "big.json", "--u 10", "V2 session event frame uncompressed length does not match"},
      {"short", "record.json", "--u 100", "V2 session event frame uncompressed length does not match"},
      {"footer", "record.json", "--footer-magic 2LRX", "V2 session event frame footer magic is invalid"},
      {"footerlen", "record.json", "--footer-len 65", "V2 session event frame footer length does not match"},
      {"digest", "record.json", "--digest-of other.json", "V2 session event frame checksum does not match"},
      {"json", "text.json", "", "Unable to parse v2 session event frame JSON: expected ident at line 1 column 2"},
      {"deep", "deep.json", "", "Unable to parse v2 session event frame JSON: recursion limit exceeded at line 1 column 128"},
      {"dup", "dup.json", "", "Unable to parse v2 session event frame JSON: duplicate field `a` at line 1 column 10"},
  };
  for (const Case& c : cases) {
    const fs::path log = dir / (std::string(c.name) + ".log");
    bool ran = false;
    std::string options;
    for (char ch : c.options) options += ch;
    if (std::string(c.options).starts_with("--digest-of")) options = "--digest-of " + shell_quote((dir / "other.json").string());
    run_command(frame_tool() + " frame " + shell_quote(log.string()) + " " + shell_quote((dir / std::string(c.source)).string()) +
                    " " + options,
                &ran);
    ASSERT_TRUE(ran) << c.name;
    auto scan = scan_v2_event_log(log);
    std::string result = !scan.ok()          ? scan.error().message
                         : scan->torn_tail   ? "torn tail"
                                             : std::to_string(scan->records.size()) + " record";
    EXPECT_EQ(result, c.scan_result) << c.name;
  }
}

TEST(V2EventLog, BoundedDecompression) {
  const std::string text(4096, 'x');
  auto packed = v2_compress(text);
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(*v2_decompress_exact(*packed, text.size()), text);
  EXPECT_EQ(v2_decompress_exact(*packed, 10).error().code, "size_mismatch");
  EXPECT_EQ(v2_decompress_exact(*packed, 1 << 20).error().code, "size_mismatch");
  EXPECT_FALSE(v2_decompress_exact("garbage", 5).ok());
}

TEST(V2EventLog, SnapshotFiles) {
  mirel::testing::TempDir dir;
  const fs::path path = dir / "a" / "snapshot.json.zst";
  EXPECT_FALSE(read_v2_snapshot(path)->has_value());
  MaterializedSnapshot snapshot;
  snapshot.scope = "workspace";
  snapshot.workspace_key = "/w";
  snapshot.last_seq = 5;
  snapshot.updated_at = 9;
  snapshot.digest = "d";
  snapshot.state = J(R"({"b":1,"a":[true]})");
  ASSERT_TRUE(write_v2_snapshot(path, snapshot).ok());
  bool ran = false;
  EXPECT_EQ(run_command("zstd -d -q -c " + shell_quote(path.string()), &ran),
            R"({"formatVersion":2,"scope":"workspace","workspaceKey":"/w","lastSeq":5,"updatedAt":9,"digest":"d","state":{"a":[true],"b":1}})"
            "\n");
  EXPECT_TRUE(ran);
  auto read = read_v2_snapshot(path);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->state, snapshot.state);
  EXPECT_FALSE((*read)->log_bytes.has_value());

  write_bytes(path, "not zstd");
  EXPECT_TRUE(error_of(read_v2_snapshot(path)).starts_with("Unable to decompress v2 session snapshot: "));
  write_bytes(dir / "plain", "{\"formatVersion\":2}\n");
  run_command("zstd -q -f -o " + shell_quote(path.string()) + " " + shell_quote((dir / "plain").string()));
  EXPECT_EQ(error_of(read_v2_snapshot(path)), "Unable to parse v2 session snapshot: missing field `scope` at line 1 column 19");
}

}  // namespace
}  // namespace mirel::agent
