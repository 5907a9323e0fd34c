#include "agent/sessions/migration_marker.h"

#include <gtest/gtest.h>

#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_test_support.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

MigrationMarkerFacts facts(std::string_view key, std::uint64_t completed_at) {
  MigrationMarkerFacts f;
  f.workspace_key = std::string(key);
  f.workspace_hash = workspace_hash(key);
  f.source_digest = std::string(64, 'a');
  f.materialized_digest = std::string(64, 'a');
  f.workspace_state_digest = std::string(64, 'b');
  f.source_revision = 7;
  f.workspace_last_seq = 3;
  f.session_count = 2;
  f.run_count = 1;
  f.completed_at = completed_at;
  return f;
}

TEST(MigrationMarker, WrittenPrettyAndKeptWhenNothingChanged) {
  mirel::testing::TempDir dir;
  const fs::path folder = dir / workspace_hash("/w");
  EXPECT_FALSE(read_migration_marker(folder)->has_value());

  auto first = write_migration_marker(folder, facts("/w", 100));
  ASSERT_TRUE(first.ok()) << first.error().message;
  const std::string text = read_bytes(folder / "migration.json");
  EXPECT_EQ(text, "{\n"
                  "  \"markerVersion\": 1,\n"
                  "  \"eventLogFormatVersion\": 2,\n"
                  "  \"compatibilityLayoutVersion\": 2,\n"
                  "  \"workspaceKey\": \"/w\",\n"
                  "  \"workspaceHash\": \"" + workspace_hash("/w") + "\",\n"
                  "  \"state\": \"v2_primary\",\n"
                  "  \"complete\": true,\n"
                  "  \"sourceRevision\": 7,\n"
                  "  \"sourceDigest\": \"" + std::string(64, 'a') + "\",\n"
                  "  \"materializedDigest\": \"" + std::string(64, 'a') + "\",\n"
                  "  \"workspaceStateDigest\": \"" + std::string(64, 'b') + "\",\n"
                  "  \"workspaceLastSeq\": 3,\n"
                  "  \"sessionCount\": 2,\n"
                  "  \"runCount\": 1,\n"
                  "  \"completedAt\": 100\n"
                  "}\n");
  EXPECT_EQ(**read_migration_marker(folder), *first);

  auto again = write_migration_marker(folder, facts("/w", 200));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->completed_at, 100u);
  EXPECT_EQ(read_bytes(folder / "migration.json"), text);

  MigrationMarkerFacts changed = facts("/w", 300);
  changed.run_count = 5;
  EXPECT_EQ(write_migration_marker(folder, changed)->completed_at, 300u);
  EXPECT_EQ((*read_migration_marker(folder))->run_count, 5u);

  write_bytes(folder / "migration.json", "{broken");
  EXPECT_TRUE(read_migration_marker(folder).error().message.starts_with("Unable to parse v2 session migration marker: "));
  EXPECT_TRUE(write_migration_marker(folder, facts("/w", 400)).ok());
  EXPECT_EQ((*read_migration_marker(folder))->completed_at, 400u);
}

TEST(MigrationMarker, Validation) {
  mirel::testing::TempDir dir;
  const std::string hash = workspace_hash("/w");
  const fs::path folder = dir / hash;
  ASSERT_TRUE(write_migration_marker(folder, facts("/w", 1)).ok());
  const std::string good = read_bytes(folder / "migration.json");
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string upper_hash = hash;
  for (char& c : upper_hash) c = static_cast<char>(std::toupper(c));
  const std::string invalid = "V2 session migration marker identity or completion state is invalid";
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {replaced("\"complete\": true", "\"complete\": false"), invalid},
      {replaced("\"markerVersion\": 1", "\"markerVersion\": 2"), invalid},
      {replaced(hash, upper_hash), invalid},
      {replaced("\"state\": \"v2_primary\"", "\"state\": \"  \""), invalid},
      {replaced("\"runCount\": 1,\n", ""), "Unable to parse v2 session migration marker: missing field `runCount` at line 16 column 1"},
      {replaced("\"sessionCount\": 2", "\"sessionCount\": -1"),
       "Unable to parse v2 session migration marker: invalid value: integer `-1`, expected u64 at line 14 column 20"},
      {replaced("\"runCount\": 1,", "\"runCount\": 1, \"runCount\": 1,"),
       "Unable to parse v2 session migration marker: duplicate field `runCount` at line 15 column 27"},
      {replaced("\"runCount\": 1,", "\"runCount\": 1, \"extra\": [1],"), ""},
  };
  for (const Case& c : cases) {
    write_bytes(folder / "migration.json", c.text);
    auto read = read_migration_marker(folder);
    EXPECT_EQ(read.ok() ? std::string() : read.error().message, c.error) << c.text;
  }
  // A marker whose key only holds spaces, and one copied into another workspace's folder.
  MigrationMarkerFacts blank = facts("  ", 1);
  ASSERT_TRUE(write_migration_marker(dir / workspace_hash("  "), blank).ok());
  EXPECT_EQ(read_migration_marker(dir / workspace_hash("  ")).error().message, invalid);
  fs::create_directories(dir / workspace_hash("/x"));
  write_bytes(dir / workspace_hash("/x") / "migration.json", good);
  EXPECT_EQ(read_migration_marker(dir / workspace_hash("/x")).error().message, invalid);
}

}  // namespace
}  // namespace mirel::agent
