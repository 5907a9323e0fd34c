#include "agent/provider/provider_checks/provider_checks.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/sse_peer.h"

namespace mirel::provider {
namespace {

agent::AiProviderConfig config(std::string mode, std::optional<std::string> base_url,
                               std::optional<std::string> api_key = std::nullopt,
                               std::optional<std::string> model = std::nullopt, std::string type = "openai") {
  agent::AiProviderConfig c;
  c.mode = std::move(mode);
  c.base_url = std::move(base_url);
  c.api_key = std::move(api_key);
  c.model = std::move(model);
  agent_config::AiConfiguredProviderConfig provider;
  provider.id = "p1";
  provider.type = std::move(type);
  c.providers = {provider};
  return c;
}

mirel::json::Value plain(int status, std::string body = "{}") {
  return {{"status", status}, {"headers", {{"content-type", "application/json"}}}, {"body", body}};
}

TEST(ConnectionTest, AnswersWithTheStatusAndNormalisedBaseUrl) {
  testing::SsePeer peer(mirel::json::Value{{"responses", {plain(200), plain(401, "nope")}}});
  auto passed = ai_test_connection(config("user_key", peer.origin() + "/v1/chat/completions/", std::string("sk-1")));
  EXPECT_EQ(passed, (ConnectionTestResult{true, "Connection test passed with HTTP 200", peer.origin() + "/v1"}));
  auto refused = ai_test_connection(config("local", peer.origin()));
  EXPECT_EQ(refused, (ConnectionTestResult{false, "Connection test returned HTTP 401", peer.origin() + "/v1"}));
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/v1/models");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer sk-1");
  EXPECT_FALSE(requests[1]["headers"].contains("authorization"));
}

TEST(ConnectionTest, NeverFailsAndSendsNothingWithoutAUsableBaseUrl) {
  testing::ScopedEnv env;
  for (const char* name : {"MIREL_AI_BASE_URL", "MIREL_AI_MODEL", "MIREL_AI_API_KEY"}) env.set(name, "");
  EXPECT_EQ(ai_test_connection(config("default", std::nullopt)),
            (ConnectionTestResult{true, "Default AI service configuration is present", std::nullopt}));
  env.unset("MIREL_AI_MODEL");
  EXPECT_EQ(ai_test_connection(config("default", std::nullopt)).message,
            "Default AI service is not configured on this machine");
  EXPECT_EQ(ai_test_connection(config("local", std::string("  "))).message, "Base URL is required");
  EXPECT_EQ(ai_test_connection(config("local", std::string("ftp://x.test"))).message, "Base URL must use http or https");
  EXPECT_EQ(ai_test_connection(config("account", std::nullopt)).message,
            "Selected Provider is not configured for Mirel AI account authentication");
  // Nothing listens on this port: a connection failure with the base URL set.
  auto unreachable = ai_test_connection(config("local", std::string("http://127.0.0.1:9")));
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.message.rfind("Unable to connect to provider: ", 0), 0u) << unreachable.message;
  EXPECT_EQ(unreachable.normalized_base_url, "http://127.0.0.1:9/v1");
}

TEST(ModelListing, ReadsIdsInOrderWithoutRepeats) {
  testing::SsePeer peer(mirel::json::Value{{"responses",
                          {plain(200, R"({"data":[{"id":"a"},{"id":" a "},"b",{"name":"x"},{"id":""}]})"),
                           plain(200, R"(["x","y"])"), plain(200, R"({"data":{},"other":[]})"),
                           plain(500, "bad key sk-secret and Bearer tok123 " + std::string(1000, 'z'))}}});
  auto listed = fetch_provider_models(" " + peer.origin() + " ", " sk-secret ");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->models, (std::vector<ProviderModelId>{{"a"}, {"b"}}));
  EXPECT_EQ(listed->normalized_base_url, peer.origin() + "/v1");
  EXPECT_EQ(fetch_provider_models(peer.origin(), "sk-secret")->models, (std::vector<ProviderModelId>{{"x"}, {"y"}}));
  EXPECT_EQ(fetch_provider_models(peer.origin(), "sk-secret").error().message,
            "Provider /models response did not include model ids");
  auto failed = fetch_provider_models(peer.origin(), "sk-secret");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.rfind("Provider returned HTTP 500: bad key [redacted] and Bearer [redacted] zzz", 0), 0u)
      << failed.error().message;
  EXPECT_EQ(fetch_provider_models("", "k").error().message, "Base URL is required");
  EXPECT_EQ(fetch_provider_models("http://x.test", " ").error().message, "API key is required");
}

TEST(ModelTest, SendsOneTinyRequestInTheProvidersApiKind) {
  testing::SsePeer peer(mirel::json::Value{{"responses", {plain(204, ""), plain(401, "key sk-abc is wrong " + std::string(3000, 'q')),
                                        plain(200)}}});
  auto passed = run_model_test(config("user_key", peer.origin(), std::string("sk-abc"), std::string("m1"), "anthropic"));
  EXPECT_EQ(passed, (ConnectionTestResult{true, "Model test passed with HTTP 204", peer.origin() + "/v1"}));
  auto refused = run_model_test(config("local", peer.origin(), std::string("sk-abc"), std::string("m1")));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message.rfind("Model test returned HTTP 401: key [redacted] is wrong qqq", 0), 0u);
  EXPECT_EQ(refused.message.size(), std::string("Model test returned HTTP 401: ").size() + 2000 - 6 + 10);
  ASSERT_TRUE(run_model_test(config("local", peer.origin(), std::nullopt, std::string("m2"), "openai-response")).ok);

  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["path"], "/v1/messages");
  EXPECT_EQ(requests[0]["headers"]["x-api-key"], "sk-abc");
  EXPECT_EQ(requests[0]["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_EQ(mirel::json::Value::parse(requests[0]["body"].get<std::string>()),
            mirel::json::Value::parse(R"({"model":"m1","max_tokens":8,"messages":[{"role":"user","content":"Reply with OK only."}],"stream":false})"));
  EXPECT_EQ(requests[1]["path"], "/v1/chat/completions");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer sk-abc");
  EXPECT_EQ(requests[2]["path"], "/v1/responses");
  EXPECT_FALSE(requests[2]["headers"].contains("authorization"));
  EXPECT_EQ(mirel::json::Value::parse(requests[2]["body"].get<std::string>()),
            mirel::json::Value::parse(R"({"model":"m2","input":"Reply with OK only.","stream":false})"));

  EXPECT_EQ(run_model_test(config("user_key", std::nullopt, std::string(" "))).message, "Base URL is required");
  EXPECT_EQ(run_model_test(config("Local", std::string("http://x.test"))).message, "Unknown provider mode. Check AI settings.");
  EXPECT_EQ(run_model_test(config("local", std::string("http://x.test"))).message, "Model is required");
}

}  // namespace
}  // namespace mirel::provider
