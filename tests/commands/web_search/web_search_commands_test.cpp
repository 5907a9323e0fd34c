#include "commands/web_search/web_search_commands.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/command_answer.h"
#include "support/search_broker_peer.h"

namespace mirel::commands {
namespace {

CommandAnswer call(const CommandRegistry& registry, mirel::json::Value args) {
  std::optional<CommandAnswer> answer;
  EXPECT_TRUE(registry.dispatch(Invocation{"ai_test_web_search_broker", std::move(args), CommandContext{},
                                           [&](CommandAnswer a) { answer = a; }}));
  return answer.value_or(CommandAnswer{});
}

mirel::json::Value config_with(mirel::json::Value broker) {
  return {{"config", {{"mode", "local"}, {"webSearchBroker", std::move(broker)}}}};
}

TEST(WebSearchCommands, HealthCheckAnswersThroughTheDispatcher) {
  CommandRegistry registry;
  ASSERT_TRUE(register_web_search_commands(registry));
  testing::SearchBrokerPeer healthy(mirel::json::Value{{"search", mirel::json::Value::array()}});
  testing::SearchBrokerPeer failing(mirel::json::Value{{"search", mirel::json::Value::array()}}, 503);

  EXPECT_EQ(call(registry, config_with({{"enabled", true}, {"baseUrl", healthy.origin() + "/search/"},
                                        {"token", "tok"}})),
            CommandAnswer::success(R"({"ok":true,"message":"Search Broker health check passed with HTTP 200"})"));
  mirel::json::Value requests = healthy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/healthz");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer tok");

  EXPECT_EQ(call(registry, config_with({{"enabled", true}, {"baseUrl", failing.origin()}})),
            CommandAnswer::success(R"({"ok":false,"message":"Search Broker health check returned HTTP 503"})"));
  EXPECT_EQ(call(registry, {{"config", {{"mode", "local"}}}}),
            CommandAnswer::success(R"({"ok":false,"message":"Search Broker is not configured"})"));
  EXPECT_EQ(call(registry, config_with({{"enabled", false}, {"baseUrl", healthy.origin()}})),
            CommandAnswer::success(R"({"ok":false,"message":"Search Broker is not configured"})"));
  EXPECT_EQ(call(registry, config_with({{"enabled", true}, {"baseUrl", "http://user@127.0.0.1:1"}})),
            CommandAnswer::success(
                R"({"ok":false,"message":"webSearchBroker.baseUrl cannot contain embedded credentials"})"));
  CommandAnswer refused = call(registry, config_with({{"enabled", true}, {"baseUrl", "http://127.0.0.1:9"}}));
  EXPECT_NE(refused.json.find(R"({"ok":false,"message":"Unable to connect to Search Broker: )"), std::string::npos)
      << refused.json;
  EXPECT_EQ(call(registry, mirel::json::Value::object()).error_message(),
            "invalid args `config` for command `ai_test_web_search_broker`: command ai_test_web_search_broker "
            "missing required key config");
}

}  // namespace
}  // namespace mirel::commands
