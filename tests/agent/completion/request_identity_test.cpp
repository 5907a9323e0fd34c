#include "agent/completion/request_identity.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;
using provider::ResolvedProviderConfig;

ResolvedProviderConfig responses_provider(std::string model, std::string base = "https://api.example.test/v1") {
  ResolvedProviderConfig provider;
  provider.api_kind = ApiKind::OpenAiResponses;
  provider.model = std::move(model);
  provider.base_url = std::move(base);
  return provider;
}

TEST(RequestIdentity, PromptCacheKeyOnlyForTheModelFamily) {
  struct Case {
    const char* model;
    const char* session;
    bool keyed;
  };
  const std::vector<Case> cases = {{"GPT-5.6-Mini", "s1", true}, {"gpt-5.6", "s1", true}, {"gpt-5.61", "s1", false},
                                   {"gpt-5", "s1", false},        {"gpt-5.6", "  ", false}, {"gpt-5.6", "", false}};
  for (const auto& c : cases) {
    json body = json::object();
    apply_prompt_cache_key(body, responses_provider(c.model), c.session);
    EXPECT_EQ(body.contains("prompt_cache_key"), c.keyed) << c.model << "/" << c.session;
  }
  json a = json::object(), b = json::object();
  apply_prompt_cache_key(a, responses_provider("gpt-5.6", "https://api.example.test/v1//"), "s");
  apply_prompt_cache_key(b, responses_provider("gpt-5.6", "https://api.example.test/v1"), "s");
  EXPECT_EQ(a["prompt_cache_key"], b["prompt_cache_key"]);
  EXPECT_EQ(a["prompt_cache_key"].get<std::string>().size(), std::string("mirel_ai_agent_v1-").size() + 32);
  EXPECT_EQ(normalized_endpoint_url("https://api.example.test/v1//"), "https://api.example.test/v1");
  EXPECT_EQ(normalized_endpoint_url("https://user@api.example.test/v1"), std::nullopt);
}

TEST(RequestIdentity, SentSummaryPrefixCoversTheFixedPartOnly) {
  ResolvedProviderConfig provider = responses_provider("m");
  provider.api_key = "sk-secret";
  const json body = {{"messages", json::array({"a"})}, {"max_tokens", 10}, {"temperature", 0.5}};
  const std::string base = sent_summary_prefix_record(provider, "s", body);
  json other_messages = body;
  other_messages["messages"] = json::array({"b"});
  other_messages["max_tokens"] = 99;
  EXPECT_EQ(sent_summary_prefix_record(provider, "s", other_messages), base);
  json other_sampling = body;
  other_sampling["temperature"] = 0.7;
  EXPECT_NE(sent_summary_prefix_record(provider, "s", other_sampling), base);
  ResolvedProviderConfig other_key = provider;
  other_key.api_key = "sk-other";
  EXPECT_NE(sent_summary_prefix_record(other_key, "s", body), base);

  const ProviderUsageAnchor anchor = build_provider_usage_anchor(provider, "s", body, {&body["messages"][0]}, 42);
  EXPECT_EQ(anchor.prefix_text, base);
  EXPECT_EQ(anchor.prefix_text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(anchor.segment_fingerprints.size(), 1u);
}

TEST(RequestIdentity, PrefixReuseTargetNeedsTheConfiguredEndpoint) {
  ResolvedProviderConfig provider;
  provider.api_kind = ApiKind::OpenAiChat;
  provider.base_url = "https://reuse.example.test/";
  provider.model = "deepseek-flash";
  provider.thinking = true;
  provider.reasoning_effort = "high";
  const std::optional<std::string> setting = "https://reuse.example.test";
  EXPECT_TRUE(prefix_reuse_target(provider, setting));
  EXPECT_FALSE(prefix_reuse_target(provider, std::nullopt));
  provider.reasoning_effort = "medium";
  EXPECT_FALSE(prefix_reuse_target(provider, setting));
}

TEST(RequestIdentity, PreparedInputRecord) {
  const json body = {{"instructions", "sys"}, {"input", json::array()}};
  const AiAgentStreamEvent event =
      provider_input_prepared_event("s", "m", ApiKind::OpenAiResponses, body, "m:1", "u1", "hello", std::nullopt);
  EXPECT_EQ(event.type, "provider_input_prepared");
  EXPECT_FALSE(event.phase);
  ASSERT_TRUE(event.tool_result);
  const json& record = (*event.tool_result)["modelResult"];
  EXPECT_EQ(record["schema"], "mirel_ai_provider_input_prepared_v1");
  EXPECT_EQ(record["requestAttemptId"], "m:1");
  EXPECT_EQ(record["promptContract"]["systemSha256"], sha256_hex("\"sys\""));
  EXPECT_EQ(record["promptContract"]["toolsSha256"], sha256_hex("null"));
}

}  // namespace
}  // namespace mirel::agent
