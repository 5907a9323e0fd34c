#include "commands/text_file_save/text_file_save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "core/workspace_files/write_registry.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string error_of(const Result<SavedFileMetadata>& result) { return result.ok() ? "" : result.error().message; }

ExpectedDiskState missing() { return {}; }
ExpectedDiskState present(std::string hash) { return {std::move(hash)}; }

TEST(TextFileSave, GuardsAgainstChangesOnDisk) {
  struct Case {
    const char* name;
    std::optional<std::string> old_content;  // none: no file before
    std::string contents;
    std::optional<std::string> encoding;
    std::function<ExpectedDiskState(const std::string& old_hash)> expected;
    std::string error;
    std::string after;  // file content afterwards; "<missing>" for none
  };
  auto right = [](const std::string& hash) { return present(hash); };
  const Case cases[] = {
      {"create", std::nullopt, "new", std::nullopt, [](auto&) { return missing(); }, "", "new"},
      {"appeared meanwhile", "old", "new", std::nullopt, [](auto&) { return missing(); },
       "File changed on disk; reload before saving", "old"},
      {"deleted meanwhile", std::nullopt, "new", std::nullopt, [](auto&) { return present(sha256_hex("old")); },
       "File changed on disk; reload before saving", "<missing>"},
      {"shorter content", "a long old content", "short", std::nullopt, right, "", "short"},
      {"stale hash", "old", "new", std::nullopt, [](auto&) { return present(sha256_hex("older")); },
       "File changed on disk; reload before saving", "old"},
      {"upper-case hash", "old", "new", std::nullopt,
       [](const std::string& hash) {
         std::string upper = hash;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return present(upper);
       },
       "File changed on disk; reload before saving", "old"},
      {"bom", "old", "text", " UTF8-BOM ", right, "", "\xEF\xBB\xBFtext"},
      {"gbk", "old", "\xE4\xB8\xAD", "cp936", right, "", "\xD6\xD0"},
      {"unsupported encoding", "old", "new", "latin1", right, "Unsupported text encoding: latin1", "old"},
      {"not representable in gbk", "old", "\xF0\x9F\x98\x80", "gbk", right,
       "Contents cannot be encoded as GBK without replacement characters", "old"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    fs::path file = folder / "main.c";
    if (c.old_content) folder.write("main.c", *c.old_content);
    auto result = save_text_file_with_encoding(file, c.contents, c.encoding,
                                               c.expected(sha256_hex(c.old_content.value_or(""))));
    EXPECT_EQ(error_of(result), c.error) << c.name;
    EXPECT_EQ(folder.read("main.c"), c.after) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), c.after == "<missing>" ? 0 : 1)
        << c.name << ": no temporary file is left";
    if (result.ok()) {
      EXPECT_EQ(result->size, c.after.size()) << c.name;
    }
  }
}

TEST(TextFileSave, KeepsTheModeAndChecksUpTo20MiB) {
  TempDir folder;
  std::string limit(kMaxGuardedSaveBytes, 'x');
  fs::path file = folder.write("big.bin", limit);
  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(error_of(save_text_file_with_encoding(file, "small", std::nullopt, present(sha256_hex(limit)))), "");
  EXPECT_EQ(folder.read("big.bin"), "small");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  std::string over = limit + "x";
  folder.write("big.bin", over);
  EXPECT_EQ(error_of(save_text_file_with_encoding(file, "small", std::nullopt, present(sha256_hex(over)))),
            "File changed on disk; reload before saving");
}

TEST(TextFileSave, AnotherSaveInProgressIsBusy) {
  TempDir folder;
  fs::path file = folder.write("main.c", "old");
  platform::UniqueFd holder(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  EXPECT_EQ(error_of(save_text_file_with_encoding(file, "new", std::nullopt, present(sha256_hex("old")))),
            "File is busy; retry saving after the other write finishes");
  EXPECT_EQ(folder.read("main.c"), "old");
}

TEST(TextFileSave, ConfirmedSavesAreKnownAsTheProgramsOwn) {
  TempDir folder;
  fs::path file = folder / "a.txt";
  ASSERT_TRUE(save_text_file_with_encoding(file, "abc", std::nullopt, missing()).ok());
  auto snapshot = read_file_snapshot(file);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  ASSERT_TRUE(snapshot->file_sync);
  EXPECT_EQ(snapshot->file_sync->source, FileSyncSource::internal);
  EXPECT_FALSE(is_program_write_pending(file));
  EXPECT_FALSE(save_text_file_with_encoding(file, "abc", std::nullopt, missing()).ok());
  EXPECT_FALSE(is_program_write_pending(file));
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST(TextFileSave, KilledSaveLeavesAWholeFile) {
  TempDir folder;
  std::string old_content(1 << 20, 'o');
  std::string new_content(2 << 20, 'n');
  fs::path file = folder.write("image.txt", old_content);
  for (int round = 0; round < 3; ++round) {
    std::string before = folder.read("image.txt");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const std::string& next = before == old_content ? new_content : old_content;
      char byte = 1;
      (void)::write(ready[1], &byte, 1);
      auto saved = save_text_file_with_encoding(file, next, std::nullopt, present(sha256_hex(before)));
      ::_exit(saved.ok() ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string after = folder.read("image.txt");
    EXPECT_TRUE(after == old_content || after == new_content) << "round " << round << ": " << after.size() << " bytes";
  }
}

}  // namespace
}  // namespace mirel::commands
