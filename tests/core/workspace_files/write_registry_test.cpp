#include "core/workspace_files/write_registry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/sha256.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(WriteRegistry, SnapshotsTellProgramWritesFromForeignOnes) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "a.c";
  ASSERT_TRUE(encode_text_for_save(file, "int x;\n", std::nullopt).ok());
  auto first = read_text_file_snapshot(file);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(first->file_sync);
  EXPECT_EQ(first->file_sync->source, FileSyncSource::internal);
  EXPECT_EQ(first->disk_version, sha256_hex("int x;\n"));
  EXPECT_EQ(read_text_file_snapshot(file)->file_sync, first->file_sync);  // unchanged file, same revision

  // A foreign writer: no file_sync, and the history is gone, so writing the old bytes back by
  // hand does not make the file "internal" again.
  write_bytes(file, "int y;\n");
  EXPECT_FALSE(read_text_file_snapshot(file)->file_sync);
  write_bytes(file, "int x;\n");
  EXPECT_FALSE(read_text_file_snapshot(file)->file_sync);

  // A write registered but not confirmed keeps the path pending.
  {
    TrackedFileWrite handle = track_file_write(file);
    EXPECT_TRUE(is_program_write_pending(file));
    auto during = read_file_snapshot(file);
    ASSERT_TRUE(during->file_sync);
    EXPECT_EQ(during->file_sync->source, FileSyncSource::pending);
  }
  EXPECT_FALSE(is_program_write_pending(file));
}

TEST(WriteRegistry, KeepsEightWritesAndRefusesLengthMismatch) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "n.txt";
  std::vector<std::string> revisions;
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(encode_text_for_save(file, std::string(i + 1, 'x'), "utf-8").ok());
    revisions.push_back(read_file_snapshot(file)->file_sync->revision);
  }
  EXPECT_EQ(std::set<std::string>(revisions.begin(), revisions.end()).size(), 9u);
  // Another writer appended after the write: its length differs, so no record is kept.
  TrackedFileWrite handle = track_file_write(file);
  write_bytes(file, "abc!");
  confirm_tracked_file_write(std::move(handle), "abc");
  EXPECT_FALSE(read_file_snapshot(file)->file_sync);
}

TEST(WriteRegistry, BoundedSnapshotRefusesGrownFile) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "b.bin";
  write_bytes(file, "12345");
  EXPECT_EQ(read_file_snapshot(file, 5)->bytes, "12345");
  auto grown = read_file_snapshot(file, 4);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message, "File changed on disk; reload before opening");
  EXPECT_TRUE(read_file_snapshot(temp.path() / "none").error().message.starts_with("Unable to inspect file: "));
}

TEST(EncodeTextForSave, EncodesKeepsModeAndFollowsLinks) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "g.txt";
  write_bytes(file, "old");
  ::chmod(file.c_str(), 0751);
  ASSERT_TRUE(encode_text_for_save(file, "\xE4\xB8\xAD", "CP936").ok());
  EXPECT_EQ(testing::read_whole_file(file), "\xD6\xD0");
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  ASSERT_TRUE(encode_text_for_save(file, "a", "utf-8-bom").ok());
  EXPECT_EQ(testing::read_whole_file(file), "\xEF\xBB\xBF" "a");

  fs::create_symlink(file, temp.path() / "link.txt");
  ASSERT_TRUE(encode_text_for_save(temp.path() / "link.txt", "via link", std::nullopt).ok());
  EXPECT_TRUE(fs::is_symlink(temp.path() / "link.txt"));
  EXPECT_EQ(testing::read_whole_file(file), "via link");

  struct Case {
    const char* label;
    const char* text;
    const char* error;
  } refused[] = {
      {"gbk", "\xF0\x9F\x98\x80", "Contents cannot be encoded as GBK without replacement characters"},
      {"latin1", "x", "Unsupported text encoding: latin1"},
  };
  for (const Case& c : refused) {
    auto status = encode_text_for_save(file, c.text, c.label);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, c.error);
    EXPECT_EQ(testing::read_whole_file(file), "via link");
  }
}

TEST(EncodeTextForSave, FailedWriteLeavesTheOldBytes) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "locked";
  fs::create_directories(folder);
  const fs::path file = folder / "keep.txt";
  write_bytes(file, "old bytes\n");
  testing::open_folder_for_everyone(temp.path(), false);
  testing::open_folder_for_everyone(folder, false);  // nobody may not create the temporary file
  fs::permissions(file, fs::perms::all);            // though the file itself is writable
  std::string answer = testing::run_as_nobody([&] {
    Status status = encode_text_for_save(file, "new bytes\n", std::nullopt);
    return status.ok() ? std::string("ok") : status.error().message;
  });
  EXPECT_TRUE(answer.starts_with("Unable to save file: ")) << answer;
  EXPECT_NE(answer.find("Permission denied"), std::string::npos) << answer;
  EXPECT_EQ(testing::read_whole_file(file), "old bytes\n");
  EXPECT_FALSE(is_program_write_pending(file));
}

}  // namespace
}  // namespace mirel
