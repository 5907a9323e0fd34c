#include "commands/usage_statistics/usage_statistics_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "commands/dispatch/glue.h"
#include "core/usage_statistics/usage_account.h"
#include "support/command_answer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

class UsageStatisticsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_HOME", home_.path().string());
    auto inline_executor = [](std::function<void()> task) { task(); };
    registry_.set_executors(inline_executor, inline_executor);
    ASSERT_TRUE(register_usage_statistics_commands(registry_));
  }
  void TearDown() override { (void)usage::set_usage_account("", std::nullopt); }

  CommandAnswer call(const std::string& name, json args, const std::string& window = "main") {
    std::optional<CommandAnswer> answer;
    CommandContext context;
    context.window_label = window;
    EXPECT_TRUE(registry_.dispatch(Invocation{name, std::move(args), context, [&](CommandAnswer a) { answer = a; }}));
    return answer.value_or(CommandAnswer{});
  }

  testing::ScopedEnv env_;
  testing::TempDir home_;
  CommandRegistry registry_;
};

const json kPrice = {{"providerId", "p"}, {"modelId", "m"}, {"name", "M"}, {"inputPrice", "1"}, {"tiered", false}, {"extendedPricing", false}};

TEST_F(UsageStatisticsCommands, OnlyTheMainWindowAfterTheArgumentsRead) {
  const json query = {{"accountKey", "k"}, {"buckets", json::array()}};
  const std::vector<std::pair<std::string, json>> calls = {
      {"usage_statistics_set_account", {{"serverUrl", "https://a.test"}, {"username", nullptr}}},
      {"usage_statistics_overview", json::object()},
      {"usage_statistics_query", {{"query", query}}},
      {"usage_statistics_save_price", {{"accountKey", "a"}, {"providerKey", "p"}, {"model", "m"}, {"price", kPrice}}},
      {"model_pricing_sync", {{"force", false}}},
      {"model_pricing_cached", json::object()},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(call(name, args, "settings").error_message(), kUsageMainWindowOnly) << name;
  }
  // A malformed argument is reported first.
  EXPECT_EQ(call("model_pricing_sync", {{"force", "yes"}}, "settings").error_message(),
            "invalid args `force` for command `model_pricing_sync`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(call("usage_statistics_query", {{"query", {{"accountKey", "k"}, {"buckets", json::array()}, {"x", 1}}}},
                 "settings")
                .error_message()
                .find("unknown field `x`"),
            std::string("invalid args `query` for command `usage_statistics_query`: ").size());
  // The catalog commands answer any window; without a cache, null.
  EXPECT_EQ(call("model_catalog_cached", json::object(), "settings"), CommandAnswer::success("null"));
  EXPECT_EQ(call("model_pricing_cached", json::object()), CommandAnswer::success("null"));
  EXPECT_EQ(call("model_catalog_sync", json::object()).error_message(),
            "invalid args `force` for command `model_catalog_sync`: command model_catalog_sync missing required key force");
}

TEST_F(UsageStatisticsCommands, AccountOverviewAndQueryAnswerTheirRecords) {
  EXPECT_EQ(call("usage_statistics_set_account", {{"serverUrl", "https://a.test"}}), CommandAnswer::success("null"));
  EXPECT_EQ(call("usage_statistics_overview", json::object()).error_message(), "usage_account_unavailable");
  EXPECT_EQ(call("usage_statistics_set_account", {{"serverUrl", "ftp://a.test"}, {"username", "alice"}}).error_message(),
            "Invalid account service origin");

  ASSERT_TRUE(call("usage_statistics_set_account", {{"serverUrl", "https://A.test/"}, {"username", "Alice"}}).ok);
  const std::string key = *usage::usage_account_key("https://a.test", "alice");
  CommandAnswer overview = call("usage_statistics_overview", json::object());
  ASSERT_TRUE(overview.ok) << overview.json;
  EXPECT_EQ(overview.json.rfind(R"({"accountKey":")" + key + R"(","firstRecordAtMs":null,"models":[],"collecting":true,"writeFailures":)", 0),
            0u)
      << overview.json;

  EXPECT_EQ(call("usage_statistics_query", {{"query", {{"accountKey", key}, {"buckets", json::array()}}}}).error_message(),
            "Invalid usage time range");
  CommandAnswer answered = call(
      "usage_statistics_query",
      {{"query", {{"accountKey", key}, {"buckets", {{{"startMs", 0}, {"endMs", 10}, {"label", "a"}}}}}}});
  ASSERT_TRUE(answered.ok) << answered.json;
  EXPECT_EQ(answered.json.rfind(R"({"totals":{"requests":0,"succeeded":0,)", 0), 0u) << answered.json;
  EXPECT_NE(answered.json.find(R"("buckets":[{"period":{"startMs":0,"endMs":10,"label":"a"},"totals":{"requests":0,)"),
            std::string::npos)
      << answered.json;
  EXPECT_EQ(call("usage_statistics_save_price", {{"accountKey", key}, {"providerKey", std::string(63, 'a')},
                                                 {"model", "m"}, {"price", kPrice}})
                .error_message(),
            "Invalid model price mapping");
}

}  // namespace
}  // namespace mirel::commands
