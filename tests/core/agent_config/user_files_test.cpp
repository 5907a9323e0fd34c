#include "core/agent_config/user_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent_config {
namespace {

class UserFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("MIREL_AI_HOME", home_.path().string()); }
  testing::ScopedEnv env_;
  testing::TempDir home_;
};

std::string profile(const std::string& members) { return "{" + members + "}"; }

TEST_F(UserFilesTest, SanitizesTheUserProfile) {
  const std::string big_payload(699052, 'A');  // decodes to 524,289 bytes
  const std::string max_payload(699048, 'A');  // decodes to 524,286 bytes
  std::string astral_key;
  for (int i = 0; i < 256; ++i) astral_key += "\xF0\x9F\x98\x80";
  struct ProfileCase {
    std::string input;
    std::string expected;  // cleaned document or error text
  };
  const ProfileCase cases[] = {
      {profile(R"("accountKey": "  abc  ", "other": 1)"), "{\n  \"accountKey\": \"abc\",\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("updatedAt": 12.9)"), "{\n  \"updatedAt\": 12\n}\n"},
      {profile(R"("updatedAt": -5)"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("updatedAt": "123")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("updatedAt": 18446744073709551616.0)"), "{\n  \"updatedAt\": 18446744073709551615\n}\n"},
      {profile(R"("updatedAt": 1e30)"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:IMAGE/PNG;base64,iVBO")"),
       "{\n  \"avatarDataUrl\": \"data:IMAGE/PNG;base64,iVBO\",\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": " data:image/png;base64, ")"),
       "{\n  \"avatarDataUrl\": \"data:image/png;base64,\",\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "Data:image/png;base64,iVBO")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:image/svg+xml;base64,iVBO")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:image/png;base64,iV===")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:image/png;base64,iV=B")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:image/png;base64,iVBOR")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:image/png;base64,)" + big_payload + "\""), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("avatarDataUrl": "data:image/png;base64,)" + max_payload + "\""),
       "{\n  \"avatarDataUrl\": \"data:image/png;base64," + max_payload + "\",\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("accountKey": ")" + std::string(513, 'k') + "\""), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("accountKey": ")" + astral_key + "\""),
       "{\n  \"accountKey\": \"" + astral_key + "\",\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("accountKey": "a\tb")"), "{\n  \"updatedAt\": 0\n}\n"},
      {profile(R"("accountKey": "a\u0085b", "updatedAt": 3)"), "{\n  \"updatedAt\": 3\n}\n"},
      {"[]", "user_profile.json must contain a JSON object"},
      {"\xEF\xBB\xBF{}", "Unable to parse user_profile.json: "},
      {"{", "Unable to parse user_profile.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    auto cleaned = sanitize_user_profile(c.input);
    if (c.expected.rfind("Unable", 0) == 0 || c.expected.rfind("user_profile", 0) == 0) {
      ASSERT_FALSE(cleaned.ok());
      EXPECT_EQ(cleaned.error().message.rfind(c.expected, 0), 0u) << cleaned.error().message;
    } else {
      ASSERT_TRUE(cleaned.ok()) << cleaned.error().message;
      EXPECT_EQ(*cleaned, c.expected);
    }
  }
}

TEST_F(UserFilesTest, ReadsAndWritesTheUserProfile) {
  auto missing = read_user_profile();
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->contents.has_value());
  EXPECT_EQ(mirel::json::encode_compact(*missing), R"({"path":")" + (home_.path() / "config/user_profile.json").string() +
                                          R"(","contents":null})");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "config"));

  auto written = write_user_profile(R"({"accountKey": " k1 ", "updatedAt": 7, "junk": true})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  const std::string expected = "{\n  \"accountKey\": \"k1\",\n  \"updatedAt\": 7\n}\n";
  EXPECT_EQ(written->contents, expected);
  EXPECT_EQ(home_.read("config/user_profile.json"), expected);
  struct stat info {};
  ASSERT_EQ(::stat((home_.path() / "config/user_profile.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto refused = write_user_profile("[]");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(home_.read("config/user_profile.json"), expected);

  // A file edited by hand is answered cleaned and left as it is.
  home_.write("config/user_profile.json", R"({"updatedAt": 1, "x": 2})");
  auto read = read_user_profile();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->contents, "{\n  \"updatedAt\": 1\n}\n");
  EXPECT_EQ(home_.read("config/user_profile.json"), R"({"updatedAt": 1, "x": 2})");

  home_.write("config/user_profile.json", "{\"accountKey\": \"\xFF\"}");
  auto invalid = read_user_profile();
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message.rfind("Unable to read user_profile.json: ", 0), 0u);
}

TEST_F(UserFilesTest, GlobalRulesKeepTheirEncoding) {
  auto first = read_global_rules_file();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->contents, "");
  EXPECT_EQ(home_.read("rules/global_rules.md"), "");

  struct WriteCase {
    const char* text;
    const char* stored;
  };
  const WriteCase writes[] = {{"abc", "abc\n"}, {"", ""}, {"x\n", "x\n"}, {"a\r\n", "a\r\n"}};
  for (const auto& c : writes) {
    auto written = write_global_rules_file(c.text);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written->contents, c.stored);
    EXPECT_EQ(home_.read("rules/global_rules.md"), c.stored);
  }

  // "中文" in GBK stays GBK; a byte-order mark stays as well.
  home_.write("rules/global_rules.md", "\xD6\xD0\xCE\xC4\n");
  auto gbk = read_global_rules_file();
  ASSERT_TRUE(gbk.ok());
  EXPECT_EQ(gbk->contents, "中文\n");
  ASSERT_TRUE(write_global_rules_file("中文规则").ok());
  EXPECT_EQ(home_.read("rules/global_rules.md"), "\xD6\xD0\xCE\xC4\xB9\xE6\xD4\xF2\n");

  home_.write("rules/global_rules.md", "\xEF\xBB\xBFold");
  ASSERT_TRUE(write_global_rules_file("new").ok());
  EXPECT_EQ(home_.read("rules/global_rules.md"), "\xEF\xBB\xBFnew\n");

  home_.write("rules/global_rules.md", "\xFF\xFEx\0");
  auto utf16 = read_global_rules_file();
  ASSERT_FALSE(utf16.ok());
  EXPECT_EQ(utf16.error().message, "Unable to read global_rules.md: UTF-16 files are not supported in this milestone");
  auto utf16_write = write_global_rules_file("y");
  ASSERT_FALSE(utf16_write.ok());
  EXPECT_EQ(utf16_write.error().message,
            "Unable to read global_rules.md encoding: UTF-16 files are not supported in this milestone");
}

TEST_F(UserFilesTest, ListsRuleFilesInNameOrder) {
  home_.write("rules/b.md", "  bee \n");
  home_.write("rules/A.MD", "ay");
  home_.write("rules/Global_Rules.MD", "global");
  home_.write("rules/notes.txt", "text");
  home_.write("rules/empty.md", " \n\t");
  home_.write("rules/a.md", "lower");
  std::filesystem::create_directories(home_.path() / "rules/x.md");
  std::filesystem::create_symlink(home_.path() / "rules/b.md", home_.path() / "rules/link.md");
  auto rules = load_rule_files(home_.path() / "rules");
  ASSERT_TRUE(rules.ok()) << rules.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& rule : *rules) got.emplace_back(rule.name, rule.content);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"A.MD", "ay"}, {"a.md", "lower"}, {"b.md", "bee"}}));

  auto created = load_rule_files(home_.path() / "other/rules");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created->empty());
  EXPECT_TRUE(std::filesystem::is_directory(home_.path() / "other/rules"));

  home_.write("bad/rules/c.md", "\xFF\xFE");
  auto bad = load_rule_files(home_.path() / "bad/rules");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Unable to read rule file " + (home_.path() / "bad/rules/c.md").string() +
                                     ": UTF-16 files are not supported in this milestone");
}

}  // namespace
}  // namespace mirel::agent_config
