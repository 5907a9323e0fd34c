#include "agent/patch/turn_change_tracker.h"

#include <gtest/gtest.h>

#include "agent/patch/diff_text.h"
#include "core/json/json.h"

namespace mirel::agent {
namespace {

using Text = std::optional<std::string>;

TEST(TurnChangeTracker, KeepsFirstBaselineAndDropsNetUnchangedFiles) {
  TurnChangeTracker tracker;
  tracker.record_file_change("a.txt", Text("one\n"), Text("gbk"), Text("two\n"), Text("gbk"), false);
  tracker.record_file_change("a.txt", Text("two\n"), Text("gbk"), Text("three\n"), Text("gbk"), false);
  ASSERT_EQ(tracker.changes().size(), 1u);
  const FileChangeRecord& record = tracker.changes().at("a.txt");
  EXPECT_EQ(record.unified_diff, unified_file_diff("a.txt", std::nullopt, Text("one\n"), Text("three\n")));
  EXPECT_EQ(record.restore_contents, Text("one\n"));
  EXPECT_EQ(record.restore_encoding, Text("gbk"));
  EXPECT_EQ(record.status, AiModifiedFileStatus::modified);
  EXPECT_EQ(tracker.diff_bytes_used(), record.unified_diff.size());
  // Back to the first content: no net change, and its diff bytes are free again.
  tracker.record_file_change("a.txt", Text("three\n"), Text("gbk"), Text("one\n"), Text("gbk"), false);
  EXPECT_TRUE(tracker.changes().empty());
  EXPECT_EQ(tracker.diff_bytes_used(), 0u);
  EXPECT_EQ(tracker.change_count(), 3u);
  tracker.record_file_change("a.txt", Text("one\n"), Text("gbk"), Text("one\n"), Text("gbk"), false);
  EXPECT_EQ(tracker.change_count(), 3u);
}

TEST(TurnChangeTracker, AddedAndDeletedFilesAndTheirJson) {
  TurnChangeTracker tracker;
  tracker.record_file_change("new.c", std::nullopt, std::nullopt, Text("x\n"), Text("utf-8"), false);
  tracker.record_file_change("/out/old.c", Text("y\n"), Text("utf-8-bom"), std::nullopt, std::nullopt, true);
  auto records = std::move(tracker).finish();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path, "/out/old.c");  // byte order
  EXPECT_EQ(json::encode_compact(records[0]),
            R"({"path":"/out/old.c","name":"old.c","status":"deleted","unifiedDiff":"--- a//out/old.c\n+++ /dev/null\n@@ -1 +0,0 @@\n-y\n","additions":0,"deletions":1,"external":true,"restoreContents":"y\n","restoreEncoding":"utf-8-bom","expectedAfterExists":false})");
  EXPECT_EQ(json::encode_compact(records[1]),
            R"({"path":"new.c","name":"new.c","status":"added","unifiedDiff":"--- /dev/null\n+++ b/new.c\n@@ -0,0 +1 @@\n+x\n","additions":1,"deletions":0,"expectedAfterExists":true,"expectedAfterContentSha256":")" +
                content_sha256_hex("x\n") + R"(","expectedAfterEncoding":"utf-8"})");
}

TEST(TurnChangeTracker, BoundsDiffsPerFileAndPerTurn) {
  // About 300,000 bytes of diff: 20,000 removed and 20,000 added lines. A two-byte character
  // sits across the cut, which must land on a character boundary.
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 20000; ++i) {
    old_text += "old line \xC3\xA9 " + std::to_string(i) + "\n";
    new_text += "new line \xC3\xA9 " + std::to_string(i) + "\n";
  }
  TurnChangeTracker tracker;
  tracker.record_file_change("big.txt", Text(old_text), Text("utf-8"), Text(new_text), Text("utf-8"), false);
  const FileChangeRecord& big = tracker.changes().at("big.txt");
  EXPECT_GT(unified_file_diff("big.txt", std::nullopt, Text(old_text), Text(new_text)).size(), 290000u);
  EXPECT_TRUE(big.unified_diff.ends_with("\n... diff truncated ...\n"));
  const std::size_t kept = big.unified_diff.size() - std::string("\n... diff truncated ...\n").size();
  EXPECT_LE(kept, kFileDiffByteLimit);
  EXPECT_GE(kept, kFileDiffByteLimit - 3);
  EXPECT_EQ(big.truncated, true);
  EXPECT_EQ(big.expected_after_content_sha256, content_sha256_hex(new_text));

  // Five files hold 5 x 204,824 bytes; the sixth is cut to the rest of the turn's 1 MiB and the
  // seventh is omitted.
  for (int f = 2; f <= 7; ++f)
    tracker.record_file_change("big" + std::to_string(f), Text(old_text), Text("utf-8"), Text(new_text),
                               Text("utf-8"), false);
  const std::string& sixth = tracker.changes().at("big6").unified_diff;
  EXPECT_TRUE(sixth.ends_with("... diff truncated ...\n"));
  EXPECT_LT(sixth.size(), 30000u);
  EXPECT_TRUE(tracker.changes().at("big7").unified_diff ==
              "Diff omitted because this turn exceeded the maximum diff size.\n");
  EXPECT_EQ(tracker.changes().at("big7").additions, 0u);
  EXPECT_EQ(tracker.changes().at("big7").truncated, true);
}

}  // namespace
}  // namespace mirel::agent
