#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/process.h"
#include "support/process_support.h"
#include "support/temp_dir.h"

namespace mirel::platform {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentAndKeepsOrSetsTheMode) {
  testing::TempDir dir;
  auto plain = dir / "settings.json";
  ASSERT_TRUE(replace_file_atomically(plain, "first").ok());
  EXPECT_EQ(read_file(plain), "first");
  ::chmod(plain.c_str(), 0640);
  ASSERT_TRUE(replace_file_atomically(plain, "second").ok());
  EXPECT_EQ(read_file(plain), "second");
  EXPECT_EQ(mode_of(plain), 0640u);

  auto secret = dir / "token.json";
  AtomicFileOptions secret_options;
  secret_options.secret = true;
  ASSERT_TRUE(replace_file_atomically(secret, "s3cret", secret_options).ok());
  EXPECT_EQ(mode_of(secret), 0600u);
  // Only the two files remain: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(AtomicFile, ExplicitModeLinksAndStages) {
  testing::TempDir dir;
  auto path = dir / "rules.md";
  ASSERT_TRUE(replace_file_atomically(path, "a").ok());
  ::chmod(path.c_str(), 0600);
  AtomicFileOptions shared;
  shared.mode = 0644;
  ASSERT_TRUE(replace_file_atomically(path, "b", shared).ok());
  EXPECT_EQ(mode_of(path), 0644u);

  // A link as the target or as its folder: replaced as a link, or refused when asked.
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
  std::filesystem::create_symlink(path, dir / "link.md");
  AtomicFileOptions no_links;
  no_links.refuse_links = true;
  for (const std::filesystem::path& target : {dir / "link.md", dir / "linked" / "x.json"}) {
    auto refused = replace_file_atomically(target, "c", no_links);
    ASSERT_FALSE(refused.ok()) << target;
    EXPECT_EQ(refused.error().code, kAtomicLinkRefused);
  }
  EXPECT_EQ(read_file(path), "b");
  EXPECT_FALSE(std::filesystem::exists(dir / "real" / "x.json"));

  // The failed stage is the error's code; bare errors carry the system's text alone.
  AtomicFileOptions bare;
  bare.bare_errors = true;
  auto no_folder = replace_file_atomically(dir / "missing" / "x", "y", bare);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().code, kAtomicStageCreateTemp);
  EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");
  std::filesystem::create_directory(dir / "a_folder");
  auto onto_folder = replace_file_atomically(dir / "a_folder", "y", bare);
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error().code, kAtomicStageReplace);
}

TEST(AtomicFile, UncommittedWriterLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  auto path = dir / "state.json";
  ASSERT_TRUE(replace_file_atomically(path, "old").ok());
  {
    auto writer = AtomicFileWriter::begin(path);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->write("half of the new").ok());
  }
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(replace_file_atomically(dir / "missing-folder" / "x", "y").ok());
}

TEST(AtomicFile, WriterKilledInTheMiddleLeavesTheOldFileWhole) {
  testing::TempDir dir;
  auto path = dir / "store.json";
  const std::string old_content(1 << 20, 'o');
  ASSERT_TRUE(replace_file_atomically(path, old_content).ok());

  ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "replace-and-hang", path.string(), std::to_string(4 << 20)};
  options.stdout_mode = Stdio::pipe;
  auto writer = spawn_process(options);
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  UniqueFd out = writer->take_stdout();
  ASSERT_EQ(testing::read_line(out.get(), std::chrono::seconds(20)), "ready");
  ASSERT_TRUE(writer->kill_group(SIGKILL).ok());
  auto status = writer->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);

  EXPECT_EQ(read_file(path), old_content);
  // The next replace succeeds beside the abandoned temporary file.
  ASSERT_TRUE(replace_file_atomically(path, "new").ok());
  EXPECT_EQ(read_file(path), "new");
}

}  // namespace
}  // namespace mirel::platform
