#include "agent/sessions/session_storage_layout.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;
namespace fs = std::filesystem;

TEST(SessionStorageLayout, WorkspaceKeys) {
  struct Case {
    std::string_view path, key_or_error;
  };
  const Case cases[] = {
      {"/home/dev/Proj/", "/home/dev/Proj"},
      {"  /home/dev/proj//  ", "/home/dev/proj"},
      {"/", "/"},
      {"///", "/"},
      {"__no_workspace__", "__no_workspace__"},
      {"/a\\b:c", "/a\\b:c"},
      {"", "Workspace session key cannot be empty"},
      {" \t\u3000", "Workspace session key cannot be empty"},
  };
  for (const Case& c : cases) {
    auto key = normalize_workspace_key(c.path);
    EXPECT_EQ(key.ok() ? *key : key.error().message, c.key_or_error) << c.path;
  }
  EXPECT_EQ(workspace_hash(""), "cbf29ce484222325");
  EXPECT_EQ(workspace_hash("a"), "af63dc4c8601ec8c");
  EXPECT_NE(workspace_hash("/Proj"), workspace_hash("/proj"));
  EXPECT_EQ(v2_session_directory_name("../x"), sha256_hex("../x"));
}

TEST(SessionStorageLayout, PathsUnderTheProfile) {
  const fs::path home = "/home/u/.mirel";
  const std::string hash = workspace_hash("/w");
  EXPECT_EQ(v2_workspace_directory(home, "/w"), home / "sessions-v2" / hash);
  EXPECT_EQ(v2_workspace_log_path(home, "/w"), home / "sessions-v2" / hash / "workspace.jsonl.zst");
  EXPECT_EQ(v2_session_directory(home / "sessions-v2" / hash, "s/1"),
            home / "sessions-v2" / hash / "sessions" / sha256_hex("s/1"));

  mirel::testing::TempDir dir;
  const fs::path root = dir / "sessions";
  auto paths = legacy_workspace_paths(root, " /w ");
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(paths->single_file, root / (hash + ".json"));
  EXPECT_EQ(paths->split_index, root / hash / "index.json");
  EXPECT_EQ(legacy_workspace_paths(root, "  ").error().message, "Workspace session key cannot be empty");
  fs::create_directories(root);
  write_bytes(root / (hash + ".recovery-pending"), "");
  EXPECT_EQ(legacy_workspace_paths(root, "/w").error().message,
            "SESSION_RECOVERY_PENDING: resume the confirmed backup recovery; marker=" +
                (root / (hash + ".recovery-pending")).string());
}

TEST(SessionStorageLayout, AtomicWritesNameTheirFile) {
  mirel::testing::TempDir dir;
  ASSERT_TRUE(write_v2_file_atomically(dir / "a" / "b" / "primary.enabled", "1", "v2 primary guard").ok());
  EXPECT_EQ(read_bytes(dir / "a" / "b" / "primary.enabled"), "1");
  ASSERT_TRUE(write_file_atomically(dir / "doc.json", "{}\n").ok());
  EXPECT_EQ(write_v2_file_atomically("file", "x", "v2 primary guard").error().message,
            "v2 primary guard path has no parent directory");
  write_bytes(dir / "plain", "");
  EXPECT_TRUE(write_v2_file_atomically(dir / "plain" / "x", "x", "v2 session snapshot")
                  .error()
                  .message.starts_with("Unable to create v2 session snapshot directory: "));
  EXPECT_TRUE(write_file_atomically(dir / "plain" / "x", "x").error().message.starts_with(
      "Unable to create AI sessions directory: "));
  fs::create_directories(dir / "folder-target");
  EXPECT_TRUE(write_v2_file_atomically(dir / "folder-target", "x", "v2 session migration marker")
                  .error()
                  .message.starts_with("Unable to replace v2 session migration marker: "));
}

}  // namespace
}  // namespace mirel::agent
