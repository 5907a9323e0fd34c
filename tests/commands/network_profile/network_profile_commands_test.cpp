#include <gtest/gtest.h>

#include "core/json/value.h"

#include "commands/builtin/builtin_commands.h"
#include "commands/network_profile/network_profile_commands.h"
#include "support/scoped_env.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

TEST(NetworkProfileCommands, NamesTheBackEndsHostsAndThePageSettings) {
  testing::ScopedEnv env;
  env.set("MIREL_AI_WEB_HOST", "www.example.test");
  env.unset("MIREL_AI_WEBSITE_URL");
  env.unset("MIREL_AI_EXCHANGE_RATE_URL");
  env.unset("MIREL_AI_ACCOUNT_SERVICE_URL");
  const CommandAnswer answer = invoke_command("product_network_profile", json::object(), {});
  ASSERT_TRUE(answer.ok) << answer.json;
  const json profile = json::parse(answer.json);
  EXPECT_EQ(profile["websiteBaseUrl"], "https://www.example.test");
  EXPECT_EQ(profile["managedAiGatewayBaseUrl"], "https://www.example.test/v1");
  EXPECT_EQ(profile["remoteAgentServerUrl"], "wss://www.example.test/ws");
  EXPECT_EQ(profile["exchangeRateServiceUrl"], "");
  EXPECT_EQ(page_service_origins(product_network_profile()),
            (std::vector<std::string>{"https://www.example.test", "wss://www.example.test"}));
}

TEST(NetworkProfileCommands, PageOriginsTakeConfiguredLoopbackServicesAndDropTheRest) {
  testing::ScopedEnv env;
  env.set("MIREL_AI_WEBSITE_URL", "http://127.0.0.1:8123/");
  env.set("MIREL_AI_EXCHANGE_RATE_URL", "not a url");
  env.set("MIREL_AI_ACCOUNT_SERVICE_URL", "ws://127.0.0.1:8123/ws");
  const ProductNetworkProfile profile = product_network_profile();
  EXPECT_EQ(profile.website_base_url, "http://127.0.0.1:8123");
  EXPECT_EQ(profile.user_guide_url, "http://127.0.0.1:8123/guide");
  EXPECT_EQ(page_service_origins(profile),
            (std::vector<std::string>{"http://127.0.0.1:8123", "ws://127.0.0.1:8123"}));
}

TEST(NetworkProfileCommands, NoAccountServiceWithoutItsSettingOrTheWebHost) {
  testing::ScopedEnv env;
  env.unset("MIREL_AI_WEB_HOST");
  env.unset("MIREL_AI_ACCOUNT_SERVICE_URL");
  EXPECT_EQ(product_network_profile().remote_agent_server_url, "");
  env.set("MIREL_AI_ACCOUNT_SERVICE_URL", "wss://account.example.test/ws");
  EXPECT_EQ(product_network_profile().remote_agent_server_url, "wss://account.example.test/ws");
}

}  // namespace
}  // namespace mirel::commands
