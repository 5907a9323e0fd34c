#include "commands/ai_config/ai_config_commands.h"

#include <gtest/gtest.h>
#include "core/json/value.h"

#include "core/agent_config/bundled_provider.h"
#include "support/command_answer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

class AiConfigCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_HOME", home_.path().string());
    env_.set("XDG_CONFIG_HOME", (home_.path() / "xdg").string());
    ASSERT_TRUE(register_ai_config_commands(registry_).ok());
  }
  CommandAnswer call(const std::string& name, const mirel::json::Value& args) {
    CommandAnswer answer;
    bool handled = registry_.dispatch(Invocation{name, args, CommandContext{}, [&](CommandAnswer a) { answer = a; }});
    EXPECT_TRUE(handled) << name;
    return answer;
  }
  testing::ScopedEnv env_;
  testing::TempDir home_;
  CommandRegistry registry_;
};

TEST_F(AiConfigCommandsTest, AnswersRecordsInDeclaredOrder) {
  CommandAnswer read = call("ai_read_models_config", mirel::json::Value::object());
  ASSERT_TRUE(read.ok) << read.json;
  EXPECT_EQ(read.json.rfind("{\"path\":", 0), 0u);
  auto answer = mirel::json::Value::parse(read.json);
  EXPECT_EQ(answer["contents"], agent_config::bundled_provider_preset_text());
  EXPECT_EQ(home_.read("config/providers.json"), agent_config::bundled_provider_preset_text());

  struct CallCase {
    const char* name;
    mirel::json::Value args;
    bool ok;
    const char* expected;  // answer JSON or error text
  };
  const std::string profile_path = (home_.path() / "config/user_profile.json").string();
  const std::string rules_path = (home_.path() / "rules/global_rules.md").string();
  const CallCase cases[] = {
      {"ai_read_user_profile", mirel::json::Value::object(), true, nullptr},
      {"ai_write_user_profile", {{"contents", R"({"accountKey": " k "})"}}, true, nullptr},
      {"ai_write_user_profile", {{"contents", "[]"}}, false, "user_profile.json must contain a JSON object"},
      {"ai_write_global_rules_file", {{"contents", "rule"}}, true, nullptr},
      {"ai_write_models_config", {{"contents", R"({"mode": "bad"})"}}, false, "providers.json field `mode` is invalid"},
  };
  for (const auto& c : cases) {
    CommandAnswer answer = call(c.name, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.name << " " << answer.json;
    if (!c.ok) {
      EXPECT_EQ(answer.error_message(), c.expected);
    }
  }
  EXPECT_EQ(call("ai_read_user_profile", mirel::json::Value::object()).json,
            nlohmann::ordered_json({{"path", profile_path}, {"contents", "{\n  \"accountKey\": \"k\",\n  \"updatedAt\": 0\n}\n"}})
                .dump());
  EXPECT_EQ(call("ai_read_global_rules_file", mirel::json::Value::object()).json,
            R"({"path":")" + rules_path + R"(","contents":"rule\n"})");
  EXPECT_FALSE(call("ai_write_global_rules_file", mirel::json::Value::object()).ok);

  const std::string slash = call("ai_list_slash_commands", {{"locale", "en-US"}}).json;
  EXPECT_EQ(
      slash.rfind(R"({"commands":[{"id":"internal:web-search","domain":"internal","name":"web-search","label":"Web search",)", 0),
      0u)
      << slash;
}

TEST_F(AiConfigCommandsTest, ImportsTheLegacyModelsFile) {
  home_.write("xdg/com.mirel.ai/models.json", R"({"mode": "local"})");
  CommandAnswer read = call("ai_read_models_config", mirel::json::Value::object());
  ASSERT_TRUE(read.ok) << read.json;
  EXPECT_EQ(mirel::json::Value::parse(read.json)["settings"]["mode"], "local");
}

}  // namespace
}  // namespace mirel::commands
