#include "commands/provider_test/provider_test_commands.h"

#include <gtest/gtest.h>

#include "support/command_answer.h"
#include "support/sse_peer.h"

namespace mirel::commands {
namespace {

CommandAnswer call(const CommandRegistry& registry, mirel::json::Value args) {
  std::optional<CommandAnswer> answer;
  EXPECT_TRUE(registry.dispatch(
      Invocation{"ai_test_connection", std::move(args), CommandContext{}, [&](CommandAnswer a) { answer = a; }}));
  return answer.value_or(CommandAnswer{});
}

TEST(ProviderTestCommands, AiTestConnectionAnswersThroughTheDispatcher) {
  CommandRegistry registry;
  ASSERT_TRUE(register_provider_test_commands(registry));
  testing::SsePeer peer(mirel::json::Value{{"responses", {{{"status", 200}, {"body", "{}"}}}}});
  CommandAnswer answer = call(registry, {{"config", {{"mode", "local"}, {"baseUrl", peer.origin()}}}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(mirel::json::Value::parse(answer.json),
            (mirel::json::Value{{"ok", true}, {"message", "Connection test passed with HTTP 200"},
                            {"normalizedBaseUrl", peer.origin() + "/v1"}}));
  CommandAnswer missing = call(registry, mirel::json::Value::object());
  EXPECT_FALSE(missing.ok);
  CommandAnswer bad = call(registry, {{"config", {{"baseUrl", "x"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("missing field `mode`"), std::string::npos) << bad.json;
}

}  // namespace
}  // namespace mirel::commands
