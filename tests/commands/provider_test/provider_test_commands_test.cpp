#include "commands/provider_test/provider_test_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
  testing::SsePeer peer(mirel::json::Value{{"responses", {{{"status", 200}, {"body", "{}"}}, {{"status", 200}, {"body", "{}"}}}}});
  // The record in its declared key order, from the object form and from the positional form.
  const std::string expected =
      R"({"ok":true,"message":"Connection test passed with HTTP 200","normalizedBaseUrl":")" + peer.origin() + R"(/v1"})";
  CommandAnswer answer = call(registry, {{"config", {{"mode", "local"}, {"baseUrl", peer.origin()}}}});
  EXPECT_EQ(answer, CommandAnswer::success(expected));
  mirel::json::Value positional = {"local", peer.origin(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(call(registry, {{"config", positional}}), CommandAnswer::success(expected));

  const std::string wrap = "invalid args `config` for command `ai_test_connection`: ";
  EXPECT_EQ(call(registry, mirel::json::Value::object()).error_message(),
            wrap + "command ai_test_connection missing required key config");
  EXPECT_EQ(call(registry, {{"config", {{"baseUrl", "x"}}}}).error_message(), wrap + "missing field `mode`");
  EXPECT_EQ(call(registry, {{"config", 5}}).error_message(),
            wrap + "invalid type: integer `5`, expected struct AiProviderConfig");
  EXPECT_EQ(call(registry, {{"config", mirel::json::Value::array()}}).error_message(),
            wrap + "invalid length 0, expected struct AiProviderConfig with 11 elements");
}

TEST(ProviderTestCommands, ModelListingAndModelTestAnswerTheirRecords) {
  CommandRegistry registry;
  auto inline_executor = [](std::function<void()> task) { task(); };
  registry.set_executors(inline_executor, inline_executor);
  ASSERT_TRUE(register_provider_test_commands(registry));
  auto invoke = [&registry](const char* name, mirel::json::Value args) {
    std::optional<CommandAnswer> answer;
    EXPECT_TRUE(registry.dispatch(Invocation{name, std::move(args), CommandContext{}, [&](CommandAnswer a) { answer = a; }}));
    return answer.value_or(CommandAnswer{});
  };
  testing::SsePeer peer(mirel::json::Value{{"responses",
                                        {{{"status", 200}, {"body", R"({"data":[{"id":"m1"},"m2",{"id":" m1 "}]})"}},
                                         {{"status", 200}, {"body", R"({"choices":[]})"}}}}});
  EXPECT_EQ(invoke("ai_fetch_provider_models", {{"baseUrl", peer.origin()}, {"apiKey", "sk-1"}}),
            CommandAnswer::success(R"({"normalizedBaseUrl":")" + peer.origin() +
                                   R"(/v1","models":[{"id":"m1"},{"id":"m2"}]})"));
  EXPECT_EQ(invoke("ai_fetch_provider_models", {{"baseUrl", "  "}, {"apiKey", "sk-1"}}).error_message(),
            "Base URL is required");
  EXPECT_EQ(invoke("ai_fetch_provider_models", {{"baseUrl", peer.origin()}}).error_message(),
            "invalid args `apiKey` for command `ai_fetch_provider_models`: command ai_fetch_provider_models missing "
            "required key apiKey");

  EXPECT_EQ(invoke("ai_test_model", {{"config", {{"mode", "local"}, {"baseUrl", peer.origin()}, {"model", "m1"}}}}),
            CommandAnswer::success(R"({"ok":true,"message":"Model test passed with HTTP 200","normalizedBaseUrl":")" +
                                   peer.origin() + R"(/v1"})"));
  EXPECT_EQ(invoke("ai_test_model", {{"config", {{"mode", "user_key"}, {"baseUrl", peer.origin()}, {"model", "m"}}}}),
            CommandAnswer::success(R"({"ok":false,"message":"API key is required","normalizedBaseUrl":null})"));
  EXPECT_EQ(invoke("ai_test_model", {{"config", {{"mode", "other"}}}}),
            CommandAnswer::success(R"({"ok":false,"message":"Unknown provider mode. Check AI settings.","normalizedBaseUrl":null})"));
}

}  // namespace
}  // namespace mirel::commands
