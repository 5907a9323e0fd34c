#include "commands/text_file_save/text_file_save_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/sha256.h"
#include "commands/builtin/builtin_commands.h"
#include "core/json/reader.h"
#include "support/command_answer.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandAnswer save(json request) { return invoke_command("save_file", json{{"request", std::move(request)}}, {}); }

TEST(SaveFileCommand, SavesThroughTheRegistry) {
  testing::TempDir dir;
  const std::string path = (dir / "a.txt").string();

  // Without an expected state the file is written whatever is there, its mode kept.
  dir.write("a.txt", "old");
  ::chmod(path.c_str(), 0640);
  CommandAnswer plain = save(json{{"path", path}, {"contents", "中文"}, {"encoding", "gbk"}});
  ASSERT_TRUE(plain.ok) << plain.json;
  EXPECT_EQ(read_file(path), "\xD6\xD0\xCE\xC4");
  auto answer = *mirel::json::parse(plain.json);
  EXPECT_EQ(plain.json.substr(0, plain.json.find(",\"modified_ms\"")),
            R"({"path":")" + path + R"(","size":4)");
  EXPECT_GT(answer["modified_ms"].get<std::uint64_t>(), 0u);
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A stale expected state leaves the file as it is; the current one saves.
  CommandAnswer stale = save(json{{"path", path}, {"contents", "new"},
                                 {"expected_file", json{{"state", "present"}, {"version", std::string(64, '0')}}}});
  EXPECT_EQ(stale.error_message(), "File changed on disk; reload before saving");
  EXPECT_EQ(read_file(path), "\xD6\xD0\xCE\xC4");
  std::string version = digest_hex(sha256(std::string_view("\xD6\xD0\xCE\xC4")));
  CommandAnswer guarded =
      save(json::array({path, "new", nullptr, json{{"state", "present"}, {"version", version}}}));
  ASSERT_TRUE(guarded.ok) << guarded.json;
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(save(json{{"path", path}, {"contents", "x"}, {"expected_file", json{{"state", "missing"}}}}).error_message(),
            "File changed on disk; reload before saving");

  EXPECT_EQ(save(json{{"path", (dir / "no" / "b.txt").string()}, {"contents", "x"}}).error_message(),
            "Parent directory does not exist");
  EXPECT_EQ(save(json{{"path", path}, {"contents", "x"}, {"encoding", "latin1"}}).error_message(),
            "Unsupported text encoding: latin1");
  EXPECT_EQ(save(json{{"path", path}, {"contents", "x"}, {"expected_file", json{{"state", "present"}}}}).error_message(),
            "invalid args `request` for command `save_file`: missing field `version`");
}

}  // namespace
}  // namespace mirel::commands
