#include "core/agent_config/skills.h"

#include <gtest/gtest.h>

#include "core/agent_config/slash_commands.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent_config {
namespace {

namespace fs = std::filesystem;

class SkillsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_HOME", (dir_.path() / "home/.mirel_ai").string());
    env_.unset("CODEX_HOME");
    env_.unset("MIREL_AI_KNOWLEDGE_BASE_URL");
  }
  fs::path skill(const std::string& relative, const std::string& text) {
    return dir_.write(relative + "/SKILL.md", text).parent_path();
  }
  testing::ScopedEnv env_;
  testing::TempDir dir_;
};

TEST_F(SkillsTest, ReadsLabelsAndDescriptions) {
  struct SkillCase {
    std::string skill_md;
    std::string openai_yaml;  // empty: none
    std::string label;
    std::optional<std::string> description;
  };
  const SkillCase cases[] = {
      {"# No front matter\nname: x\n", "interface:\n  display_name: Y\n", "folder", std::nullopt},
      {"---\r\nname: \"Quoted Name\"\ndescription: first\ndescription: second\n---\nname: later\n", "", "Quoted Name",
       "first"},
      {"---\nname: ''\ndescription:   \ndescription: 'kept # comment'\n---\n", "", "folder", "kept # comment"},
      {"---\nname: Front\ndescription: front text\n---\n",
       "display_name: Top\ninterface:\n  # comment\n  display_name: \"Shown\"\n  short_description: short\n", "Shown",
       "short"},
      {"---\nname: Front\n---\n", "interface:\nother:\n  display_name: Elsewhere\n", "Front", std::nullopt},
      {"---\nName: wrong case\n", "", "folder", std::nullopt},
      {"", "", "folder", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skill_md);
    fs::remove_all(dir_.path() / "s");
    fs::path folder = skill("s/folder", c.skill_md);
    if (!c.openai_yaml.empty()) dir_.write("s/folder/agents/openai.yaml", c.openai_yaml);
    auto found = read_skill_folder(folder);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "folder");
    EXPECT_EQ(found->label, c.label);
    EXPECT_EQ(found->description, c.description);
    EXPECT_EQ(found->skill_file, fs::canonical(folder / "SKILL.md"));
  }
}

TEST_F(SkillsTest, ListsWorkspaceSkillsInByteOrder) {
  skill("ws/.ai/skills/beta", "");
  skill("ws/.ai/skills/Alpha", "");
  skill("ws/.ai/skills/alpha", "");
  fs::create_directories(dir_.path() / "ws/.ai/skills/no-skill-file");
  dir_.write("ws/.ai/skills/file.md", "not a folder");
  dir_.write("ws/.ai/skills/dir-with-folder/SKILL.md/x", "SKILL.md is a folder");
  fs::create_directory_symlink(dir_.path() / "ws/.ai/skills/beta", dir_.path() / "ws/.ai/skills/linked");
  std::vector<std::string> names;
  for (const auto& s : discover_workspace_skills(dir_.path() / "ws")) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "linked"}));
  EXPECT_TRUE(discover_workspace_skills(dir_.path() / "missing").empty());
}

TEST_F(SkillsTest, MergesUserRoots) {
  skill("home/.mirel_ai/skills/Review", "---\nname: from profile\n---\n");
  skill("home/.codex/skills/review", "---\nname: from codex\n---\n");
  skill("home/.codex/skills/deploy", "");
  skill("codex_home/skills/Build", "");
  skill("codex_home/skills/alpha", "");
  auto listed = [] {
    std::vector<std::string> out;
    for (const auto& s : discover_user_skills()) out.push_back(s.name + "=" + s.label);
    return out;
  };
  // <home>/.codex sorts before <home>/.mirel_ai, so its "review" wins the clash.
  EXPECT_EQ(listed(), (std::vector<std::string>{"deploy=deploy", "review=from codex"}));
  env_.set("CODEX_HOME", "");
  EXPECT_EQ(listed().size(), 2u);
  env_.set("CODEX_HOME", (dir_.path() / "codex_home").string());
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha=alpha", "Build=Build", "deploy=deploy", "review=from codex"}));
}

TEST_F(SkillsTest, RecognisesReadSkillFiles) {
  skill("ws/.ai/skills/lint", "---\nname: Lint\n---\n");
  skill("home/.mirel_ai/skills/notes", "");
  skill("home/.mirel_ai/skills/plugin.p1__fmt", "");
  const std::vector<PluginSkillEntry> plugins = {{"plugin.p1__fmt", "Formatter", "p1", "Plugin One"}};
  struct ReadCase {
    fs::path read;
    std::optional<std::string> expected;  // id/name/source/plugin
  };
  auto describe = [](const std::optional<ReadSkillMatch>& m) -> std::optional<std::string> {
    if (!m) return std::nullopt;
    const char* source = m->source == SkillReadSource::Workspace ? "workspace" : m->source == SkillReadSource::User ? "user" : "plugin";
    return m->skill_id + "/" + m->skill_name + "/" + source + "/" + m->plugin_id.value_or("-");
  };
  const ReadCase cases[] = {
      {dir_.path() / "ws/.ai/skills/lint/SKILL.md", "lint/Lint/workspace/-"},
      {dir_.path() / "ws/.ai/skills/lint/../lint/SKILL.md", "lint/Lint/workspace/-"},
      {dir_.path() / "home/.mirel_ai/skills/notes/SKILL.md", "notes/notes/user/-"},
      {dir_.path() / "home/.mirel_ai/skills/plugin.p1__fmt/SKILL.md", "plugin.p1__fmt/Formatter/plugin/p1"},
      {dir_.path() / "ws/.ai/skills/LINT/SKILL.md", std::nullopt},
      {dir_.path() / "ws/README.md", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(find_read_skill(dir_.path() / "ws", c.read, plugins)), c.expected) << c.read;
  }
  Result<std::vector<PluginSkillEntry>> broken = fail("plugin list unreadable");
  EXPECT_EQ(describe(find_read_skill(dir_.path() / "ws", dir_.path() / "home/.mirel_ai/skills/plugin.p1__fmt/SKILL.md",
                                     broken)),
            "plugin.p1__fmt/plugin.p1__fmt/user/-");
}

TEST_F(SkillsTest, NormalizesPathSeparators) {
  EXPECT_EQ(normalize_path_separators("C:\\work\\a.c"), "C:/work/a.c");
  EXPECT_EQ(normalize_path_separators("/already/plain"), "/already/plain");
}

TEST_F(SkillsTest, SlashCommandCatalogue) {
  skill("ws/.ai/skills/lint", "---\ndescription: Run the linters\n---\n");
  skill("home/.mirel_ai/skills/lint", "");
  auto ids = [](const std::vector<AiSlashCommandSelection>& catalogue) {
    std::vector<std::string> out;
    for (const auto& entry : catalogue) out.push_back(entry.id);
    return out;
  };
  const std::vector<std::string> builtin = {"internal:web-search", "internal:subagent", "internal:init",
                                            "internal:compact", "internal:create-skill"};
  auto without_workspace = slash_command_catalogue(std::nullopt, true);
  auto expected = builtin;
  expected.push_back("user-skill:lint");
  EXPECT_EQ(ids(without_workspace), expected);
  EXPECT_EQ(ids(slash_command_catalogue(fs::path("   "), true)), expected);

  env_.set("MIREL_AI_KNOWLEDGE_BASE_URL", "https://kb.example.test");
  auto full = slash_command_catalogue(fs::path("  " + (dir_.path() / "ws").string() + " "), true);
  EXPECT_EQ(ids(full), (std::vector<std::string>{"internal:web-search", "internal:mirel-knowledge", "internal:subagent",
                                                 "internal:init", "internal:compact", "internal:create-skill",
                                                 "workspace-skill:lint", "user-skill:lint"}));
  const auto& workspace_skill = full[6];
  EXPECT_EQ(json::encode_compact(workspace_skill),
            nlohmann::ordered_json({{"id", "workspace-skill:lint"},
                                    {"domain", "workspaceSkill"},
                                    {"name", "lint"},
                                    {"label", "lint"},
                                    {"description", "Run the linters"},
                                    {"prompt", "Use the workspace AI skill `lint` for this request. Read its SKILL.md at `" +
                                                   fs::canonical(dir_.path() / "ws/.ai/skills/lint/SKILL.md").string() +
                                                   "` before acting and follow its workflow and checks."},
                                    {"allowEmptyMessage", false}})
                .dump());
  EXPECT_EQ(full[7].description, "AI skill");
  EXPECT_EQ(full[7].prompt.rfind("Use the user AI skill `lint` for this request when it applies.", 0), 0u);

  struct SizeCase {
    std::size_t index;
    std::size_t english;
    std::size_t chinese;
  };
  auto chinese = slash_command_catalogue(std::nullopt, false);
  const SizeCase sizes[] = {{0, 314, 273}, {1, 573, 505}, {2, 309, 309}, {3, 1756, 1526}, {4, 0, 0}, {5, 164, 164}};
  for (const auto& size : sizes) {
    EXPECT_EQ(full[size.index].prompt.size(), size.english) << full[size.index].id;
    EXPECT_EQ(chinese[size.index].prompt.size(), size.chinese) << chinese[size.index].id;
  }
  EXPECT_EQ(chinese[0].label, "联网搜索");
  EXPECT_EQ(chinese[2].label, "Subagent");
  EXPECT_EQ(chinese[5].prompt, full[5].prompt);
  EXPECT_TRUE(full[3].allow_empty_message && full[4].allow_empty_message && !full[0].allow_empty_message);

  for (const char* locale : {"en", "en-US"}) EXPECT_TRUE(slash_command_locale_is_english(std::string(locale)));
  for (const char* locale : {"en-GB", "zh-CN", "EN"}) EXPECT_FALSE(slash_command_locale_is_english(std::string(locale)));
  EXPECT_FALSE(slash_command_locale_is_english(std::nullopt));
}

}  // namespace
}  // namespace mirel::agent_config
