#include "agent/sessions/session_document.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "base/sha256.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

TEST(SessionDocument, FormatAndRead) {
  EXPECT_EQ(*format_workspace_document(J(R"({"b":[],"a":{"c":1}})")), "{\n  \"a\": {\n    \"c\": 1\n  },\n  \"b\": []\n}\n");
  mirel::testing::TempDir dir;
  EXPECT_FALSE(read_session_file_text(dir / "none.json")->has_value());
  write_bytes(dir / "doc.json", "{}\n");
  EXPECT_EQ(**read_session_file_text(dir / "doc.json"), "{}\n");
  write_bytes(dir / "bad.json", "\xff");
  EXPECT_TRUE(read_session_file_text(dir / "bad.json").error().message.starts_with("Unable to read AI session file: "));
}

TEST(SessionDocument, ArchivingAMergedSource) {
  mirel::testing::TempDir dir;
  EXPECT_TRUE(archive_migrated_source(dir / "missing.json").ok());
  write_bytes(dir / "w.json", "source");
  write_bytes(dir / "w.json.migrated", "");
  write_bytes(dir / "w.json.migrated.1", "");
  ASSERT_TRUE(archive_migrated_source(dir / "w.json").ok());
  EXPECT_FALSE(fs::exists(dir / "w.json"));
  EXPECT_EQ(read_bytes(dir / "w.json.migrated.2"), "source");
  fs::create_directories(dir / "split");
  ASSERT_TRUE(archive_migrated_source(dir / "split").ok());
  EXPECT_TRUE(fs::is_directory(dir / "split.migrated"));
}

TEST(SessionDocument, LookupsByTrimmedId) {
  const json::Value document = J(R"({
    "sessions":[{"id":" S1 ","n":1},{"id":"S1","n":2},{"id":"s2"}],
    "runs":[{"sessionId":"S1\t","r":1},{"sessionId":"s2"},{"sessionId":" S1","r":2}],
    "deletedSessions":[{"id":" S1 "},{"sessionId":"s2"}]})");
  auto found = find_workspace_session(document, "S1");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->session["n"], 1);
  ASSERT_EQ(found->runs.size(), 2u);
  EXPECT_EQ(found->runs[1]["r"], 2);
  EXPECT_FALSE(find_workspace_session(document, "s3").has_value());
  EXPECT_FALSE(find_workspace_session(J(R"({"sessions":{}})"), "S1").has_value());

  EXPECT_TRUE(is_session_deleted(document, "S1"));
  EXPECT_FALSE(is_session_deleted(document, "s2"));
  EXPECT_FALSE(is_session_deleted(document, " S1 "));

  EXPECT_EQ(json::write_compact(new_empty_workspace_document("/w")),
            R"({"activeSessionId":"","deletedSessions":[],"runs":[],"sessions":[],"updatedAt":0,"version":1,"workspaceKey":"/w"})");
  EXPECT_EQ(session_log_digest("s1"), sha256_hex("s1").substr(0, 12));
  EXPECT_TRUE(workspace_key_aliases("/home/dev/proj").empty());
}

}  // namespace
}  // namespace mirel::agent
