#include "agent/patch/checkpoint_restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <fstream>

#include "agent/patch/diff_text.h"
#include "core/json/json.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A change that restores `restore` over a file the agent left holding `after` (UTF-8).
AiRestoreModifiedFileChange change(const fs::path& path, std::optional<std::string> restore,
                                   std::optional<std::string> after, std::optional<std::string> encoding = "utf-8") {
  AiRestoreModifiedFileChange c;
  c.path = path.string();
  c.restore_contents = std::move(restore);
  c.restore_encoding = encoding;
  c.expected_after_exists = after.has_value();
  if (after) c.expected_after_content_sha256 = content_sha256_hex(*after);
  return c;
}

std::string error_of(const AiRestoreModifiedFilesRequest& request) {
  auto result = restore_modified_files(request);
  return result.ok() ? "ok" : result.error().message;
}

TEST(CheckpointRestore, RestoresWritesDeletesAndReportsEachFile) {
  testing::TempDir temp;
  const fs::path gbk = temp.path() / "g.txt";
  const fs::path created = temp.path() / "new.txt";
  const fs::path gone = temp.path() / "gone.txt";
  write_bytes(gbk, "after\n");
  write_bytes(created, "made by agent\n");
  AiRestoreModifiedFilesRequest request;
  request.files = {change(gbk, "\xE4\xB8\xAD\r\n", "after\n", "GBK"), change(created, std::nullopt, "made by agent\n"),
                   change(gone, std::nullopt, std::nullopt)};
  std::string upper = content_sha256_hex("after\n");
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  request.files[0].expected_after_content_sha256 = upper;  // either letter case
  auto result = restore_modified_files(request);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(read_whole_file(gbk), "\xD6\xD0\r\n");
  EXPECT_FALSE(fs::exists(created));
  ASSERT_EQ(result->files.size(), 3u);
  EXPECT_EQ(result->files[0].contents, "\xE4\xB8\xAD\r\n");
  EXPECT_EQ(result->files[0].encoding, "gbk");
  EXPECT_EQ(result->files[0].size, 4u);
  EXPECT_EQ(json::encode_compact(result->files[2]),
            R"({"path":")" + gone.string() + R"(","contents":null,"encoding":null,"size":0,"modifiedMs":0,"deleted":true})");
  EXPECT_EQ(error_of(AiRestoreModifiedFilesRequest{}), "ok");
}

TEST(CheckpointRestore, PreflightRefusalsTouchNothing) {
  testing::TempDir temp;
  const fs::path a = temp.path() / "a.txt";
  const fs::path b = temp.path() / "b.txt";
  write_bytes(a, "agent\n");
  write_bytes(b, "user edit\n");
  write_bytes(temp.path() / "u16.txt", std::string("\xFF\xFE\x41\x00", 4));
  const std::string sha = content_sha256_hex("agent\n");
  auto with = [&](AiRestoreModifiedFileChange c, auto&& edit) {
    edit(c);
    return c;
  };
  struct Case {
    std::vector<AiRestoreModifiedFileChange> files;
    std::string error;
  } cases[] = {
      {{change("  ", "x", "agent\n")}, "Restore path cannot be empty"},
      {{change(a, "x", "agent\n", "latin1")}, "Restore encoding must be utf-8, utf-8-bom, or gbk"},
      {{with(change(a, "x", "agent\n"), [](auto& c) { c.expected_after_encoding = "utf16"; })},
       "Expected-after encoding must be utf-8, utf-8-bom, or gbk"},
      {{with(change(a, "x", "agent\n"), [](auto& c) { c.expected_after_content_sha256 = std::string(63, 'a'); })},
       "Expected-after content SHA-256 must contain 64 hexadecimal characters"},
      {{with(change(a, "x", "agent\n"), [](auto& c) { c.expected_after_content_sha256 = std::string(63, 'a') + "g"; })},
       "Expected-after content SHA-256 must contain 64 hexadecimal characters"},
      {{change(temp.path() / "no/dir.txt", "x", std::nullopt)}, "Restore parent directory does not exist"},
      {{change(temp.path() / "none.txt", "x", "agent\n")},
       "Checkpoint restore conflict: expected current file to exist: " + (temp.path() / "none.txt").string()},
      {{change(temp.path(), "x", "agent\n")}, "Checkpoint restore target is not a file"},
      {{change(a, "x", std::nullopt)}, "Checkpoint restore conflict: expected current file to be absent: " + a.string()},
      {{change(temp.path() / "u16.txt", "x", "agent\n")}, "UTF-16 files are not supported in this milestone"},
      {{with(change(a, "x", "agent\n"), [](auto& c) { c.expected_after_content_sha256.reset(); })},
       "Checkpoint restore requires an expected-after content fingerprint"},
      {{change(a, "x", "agent\n"), change(b, "y", "agent edit\n")},
       "Checkpoint restore conflict: file contents changed after the Agent write: " + b.string()},
      {{with(change(a, "x", "agent\n"), [](auto& c) { c.expected_after_encoding = "UTF-8"; })},
       "Checkpoint restore conflict: file encoding changed after the Agent write: " + a.string()},
      {{change(a, "x", "agent\n"), change(temp.path() / "." / "a.txt", "x", "agent\n")},
       "Checkpoint restore contains the same target path more than once"},
      {{change("a.txt", "x", "agent\n")}, "Restore parent directory does not exist"},
  };
  for (const Case& c : cases) {
    AiRestoreModifiedFilesRequest request;
    request.files = c.files;
    EXPECT_EQ(error_of(request), c.error);
  }
  EXPECT_EQ(read_whole_file(a), "agent\n");
  EXPECT_EQ(read_whole_file(b), "user edit\n");
  (void)sha;
}

TEST(CheckpointRestore, RelativePathsResolveInsideTheWorkspace) {
  testing::TempDir temp;
  fs::create_directories(temp.path() / "ws/src");
  write_bytes(temp.path() / "ws/src/a.c", "agent\n");
  write_bytes(temp.path() / "outside.txt", "agent\n");
  AiRestoreModifiedFilesRequest request;
  request.workspace_path = (temp.path() / "ws").string();
  request.files = {change("../outside.txt", "x", "agent\n")};
  EXPECT_EQ(error_of(request), "Restore path must stay inside the workspace");
  request.files = {change("src/a.c", "int a;\n", "agent\n"), change(temp.path() / "ws/src/a.c", "y", "agent\n")};
  EXPECT_EQ(error_of(request), "Checkpoint restore contains the same target path more than once");
  request.files.pop_back();
  auto result = restore_modified_files(request);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->files[0].path, "src/a.c");
  EXPECT_EQ(read_whole_file(temp.path() / "ws/src/a.c"), "int a;\n");
  EXPECT_EQ(read_whole_file(temp.path() / "outside.txt"), "agent\n");
}

// The third file's folder may not be written by "nobody": the third, second and first files get
// their preflight state back.
TEST(CheckpointRestore, FailedThirdWriteRollsBackTheFirstTwo) {
  testing::TempDir temp;
  testing::open_folder_for_everyone(temp.path(), false);
  for (const char* dir : {"one", "two", "three"}) {
    fs::create_directories(temp.path() / dir);
    testing::open_folder_for_everyone(temp.path() / dir, std::string(dir) != "three");
  }
  const fs::path a = temp.path() / "one/a.txt";
  const fs::path b = temp.path() / "two/b.txt";
  const fs::path c = temp.path() / "three/c.txt";
  write_bytes(a, "agent a\n");
  write_bytes(c, "agent c\n");
  fs::permissions(a, fs::perms::all);
  fs::permissions(c, fs::perms::all);
  AiRestoreModifiedFilesRequest request;
  request.files = {change(a, "before a\n", "agent a\n"), change(b, "before b\n", std::nullopt),
                   change(c, "before c\n", "agent c\n")};
  std::string answer = testing::run_as_nobody([&] { return error_of(request); });
  EXPECT_TRUE(answer.starts_with("Checkpoint restore failed and already-applied files were restored to their "
                                 "preflight state: Unable to save file: "))
      << answer;
  EXPECT_EQ(read_whole_file(a), "agent a\n");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(read_whole_file(c), "agent c\n");
}

}  // namespace
}  // namespace mirel::agent
