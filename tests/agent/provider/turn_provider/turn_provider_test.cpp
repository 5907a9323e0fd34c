#include "agent/provider/turn_provider/turn_provider.h"

#include <gtest/gtest.h>

#include "core/json/record.h"
#include "core/managed_ai/managed_ai_fixture.h"
#include "support/scoped_env.h"

namespace mirel::provider {
namespace {

using managed_ai::testing::CredentialSlot;

// The retired key (its digest is the build's retired-key digest).
constexpr const char* kRetiredKey = "mirel-ai-managed-credential";

agent::AiProviderConfig config(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  auto decoded = json::decode<agent::AiProviderConfig>(*parsed);
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().message);
  return decoded.ok() ? *decoded : agent::AiProviderConfig{};
}

// "!" + the error text, or the resolved base URL, model and key joined by "|".
std::string outcome(const agent::AiProviderConfig& c, managed_ai::ManagedAiCredentialState& state) {
  auto resolved = resolve_turn_provider_config(c, state);
  if (!resolved) return "!" + resolved.error().message;
  return resolved->base_url + "|" + resolved->model + "|" + resolved->api_key.value_or("<none>");
}

class TurnProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_BASE_URL", "https://default.example/v1");
    env_.set("MIREL_AI_MODEL", "default-model");
    env_.set("MIREL_AI_API_KEY", "default-key");
  }
  mirel::testing::ScopedEnv env_;
  CredentialSlot slot_;
};

TEST_F(TurnProviderTest, ModesTakeEndpointModelAndKeyFromTheirSourceInOrder) {
  const std::string managed =
      R"("providers":[{"id":"other","baseUrl":"https://x"},{"id":"acct","managed":true,"authMode":"mirel-account","baseUrl":" https://gateway.example/v1/ "}],"selectedProviderId":"acct")";
  struct Case {
    std::string config;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"mode":"local","baseUrl":" http://127.0.0.1:1/v1 ","model":" m "})", "http://127.0.0.1:1/v1|m|<none>"},
      {R"({"mode":"local","baseUrl":"u","model":"m","apiKey":"  "})", "u|m|<none>"},
      {R"({"mode":"local","baseUrl":"u","model":"m","apiKey":" k "})", "u|m|k"},
      {R"({"mode":"local","model":"m","apiKey":" )" + std::string(kRetiredKey) + R"( "})",
       "!mirel_ai_upgrade_required"},
      {R"({"mode":"local","model":"m"})", "!Base URL is required"},
      {R"({"mode":"local","baseUrl":"u","model":" "})", "!Model is required"},
      {R"({"mode":"user_key","apiKey":" "})", "!API key is required"},
      {R"({"mode":"user_key","apiKey":")" + std::string(kRetiredKey) + R"("})", "!mirel_ai_upgrade_required"},
      {R"({"mode":"user_key","apiKey":"k","baseUrl":"u"})", "!Model is required"},
      {R"({"mode":"user_key","apiKey":"k","baseUrl":"u","model":"m"})", "u|m|k"},
      {R"({"mode":"default","baseUrl":"ignored","apiKey":"ignored","model":"ignored"})",
       "https://default.example/v1|default-model|default-key"},
      {R"({"mode":"Local","baseUrl":"u","model":"m"})", "!Unknown provider mode. Check AI settings."},
      {R"({"mode":" local","baseUrl":"u","model":"m"})", "!Unknown provider mode. Check AI settings."},
      {R"({"mode":"account","model":"m"})", "!Managed AI Provider is required"},
      {R"({"mode":"account","model":"m","providers":[{"id":"p","managed":true,"authMode":"Mirel-account"}]})",
       "!Selected Provider is not configured for Mirel AI account authentication"},
      {R"({"mode":"account","model":"m","providers":[{"id":"p","authMode":"mirel-account"}]})",
       "!Selected Provider is not configured for Mirel AI account authentication"},
      {R"({"mode":"account","model":"m","providers":[{"managed":true,"authMode":"mirel-account","baseUrl":" "}]})",
       "!Managed AI Provider Base URL is required"},
      // No credential held: the gateway check's own error.
      {R"({"mode":"account","model":"m",)" + managed + "}", "!managed_ai_unavailable"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(config(c.config), slot_.state), c.expected) << c.config;

  ASSERT_TRUE(set_managed_ai_credential(slot_.state, CredentialSlot::payload(), std::nullopt).ok());
  // The account's gateway and the marker, whatever the configuration's own URL and key hold.
  EXPECT_EQ(outcome(config(R"({"mode":"account","model":" m ","baseUrl":"https://own","apiKey":"own",)" + managed + "}"),
                    slot_.state),
            "https://gateway.example/v1|m|mirel_ai_account_runtime_credential_v1");
  EXPECT_EQ(outcome(config(R"({"mode":"account",)" + managed + "}"), slot_.state), "!Model is required");
  // A configured gateway other than the account's is refused and logged.
  std::string elsewhere = managed;
  elsewhere.replace(elsewhere.find("gateway.example"), 15, "elsewhere.test");
  EXPECT_EQ(outcome(config(R"({"mode":"account","model":"m",)" + elsewhere + "}"), slot_.state),
            "!Managed AI provider gateway does not match the authenticated account");
  ASSERT_FALSE(slot_.log->snapshot().empty());
  EXPECT_NE(slot_.log->snapshot().back().find("WARN AI managed gateway mismatch"), std::string::npos);
}

TEST_F(TurnProviderTest, DefaultServiceReadsTheEnvironmentAtEveryCall) {
  auto c = config(R"({"mode":"default"})");
  env_.set("MIREL_AI_BASE_URL", "");
  EXPECT_EQ(outcome(c, slot_.state), "|default-model|default-key");  // empty accepted, not trimmed
  env_.set("MIREL_AI_MODEL", " spaced ");
  EXPECT_EQ(outcome(c, slot_.state), "| spaced |default-key");
  for (const char* name : {"MIREL_AI_BASE_URL", "MIREL_AI_MODEL", "MIREL_AI_API_KEY"}) {
    mirel::testing::ScopedEnv local;
    local.unset(name);
    EXPECT_EQ(outcome(c, slot_.state), "!Default AI service is not configured on this machine") << name;
  }
  env_.set("MIREL_AI_API_KEY", "bad\xff");
  EXPECT_EQ(outcome(c, slot_.state), "!" + std::string(default_ai_service_missing_error()));
  env_.set("MIREL_AI_API_KEY", kRetiredKey);
  EXPECT_EQ(outcome(c, slot_.state), "!mirel_ai_upgrade_required");
}

TEST_F(TurnProviderTest, SelectedEntriesGiveKindLimitsAndFlags) {
  const std::string providers =
      R"("providers":[{"id":"a","type":"anthropic","webSearch":true,"models":[{"id":"a1","contextTokenLimit":1000,"contextTokenLimitForMaxMode":9000,"maxOutputTokens":0,"supportsImages":true},{"id":"a2","contextTokenLimit":0,"thinking":false,"maxOutputTokens":77,"supportsImageGeneration":true}]},{"id":"b","type":"openai-response","models":[{"id":"b1","contextTokenLimit":5}]},{"id":"c","type":"Anthropic"}])";
  struct Case {
    std::string selection;
    ApiKind api;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    std::string effort;
    std::uint64_t context;
    std::uint32_t max_output;
    bool thinking, images, image_generation, web_search;
  };
  const Case cases[] = {
      {R"("selectedProviderId":"a")", ApiKind::AnthropicMessages, "a", "a1", "medium", 1000, 4096, true, true, false, true},
      {R"("selectedProviderId":"a","reasoningEffort":" MAX ")", ApiKind::AnthropicMessages, "a", "a1", "MAX", 9000, 4096,
       true, true, false, true},
      {R"("selectedProviderId":"a","selectedModelId":"a2","reasoningEffort":"max")", ApiKind::AnthropicMessages, "a",
       "a2", "max", 128000, 77, false, false, true, true},
      {R"("selectedProviderId":"nope","selectedModelId":"nope","reasoningEffort":"  ")", ApiKind::AnthropicMessages,
       "a", "a1", "medium", 1000, 4096, true, true, false, true},
      {R"("selectedProviderId":"b","reasoningEffort":"high")", ApiKind::OpenAiResponses, "b", "b1", "high", 5, 4096, true,
       false, false, false},
      {R"("selectedProviderId":"c")", ApiKind::OpenAiChat, "c", std::nullopt, "medium", 128000, 4096, true, false, false,
       false},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_turn_provider_config(
        config(R"({"mode":"local","baseUrl":"u","model":"m",)" + c.selection + "," + providers + "}"), slot_.state);
    ASSERT_TRUE(resolved.ok()) << c.selection << ": " << resolved.error().message;
    EXPECT_EQ(resolved->api_kind, c.api) << c.selection;
    EXPECT_EQ(resolved->provider_id, c.provider_id) << c.selection;
    EXPECT_EQ(resolved->model_id, c.model_id) << c.selection;
    EXPECT_EQ(resolved->reasoning_effort, c.effort) << c.selection;
    EXPECT_EQ(resolved->context_token_limit, c.context) << c.selection;
    EXPECT_EQ(resolved->max_output_tokens, c.max_output) << c.selection;
    EXPECT_EQ(resolved->thinking, c.thinking) << c.selection;
    EXPECT_EQ(resolved->supports_images, c.images) << c.selection;
    EXPECT_EQ(resolved->supports_image_generation, c.image_generation) << c.selection;
    EXPECT_EQ(resolved->web_search, c.web_search) << c.selection;
  }
  auto empty = resolve_turn_provider_config(config(R"({"mode":"local","baseUrl":"u","model":"m"})"), slot_.state);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->api_kind, ApiKind::OpenAiChat);
  EXPECT_FALSE(empty->provider_id || empty->model_id);
  EXPECT_TRUE(empty->thinking);
  EXPECT_EQ(empty->context_token_limit, 128000u);
  EXPECT_EQ(empty->max_output_tokens, 4096u);
}

TEST_F(TurnProviderTest, PreflightRequestCarriesTheSelectedEntriesOfMainAndSubagent) {
  auto c = config(
      R"({"mode":"account","selectedProviderId":"p","providers":[{"id":"a"},{"id":"p","managed":true,"baseUrl":"https://g.test/v1","authMode":"mirel-account"}],)"
      R"("subagentConfig":{"mode":"local","selectedProviderId":"gone","providers":[{"id":"first"},{"id":"second"}]}})");
  auto request = managed_preflight_request(c, "s", std::nullopt);
  ASSERT_TRUE(request.main && request.subagent);
  EXPECT_EQ(request.main->mode, "account");
  ASSERT_TRUE(request.main->provider);
  EXPECT_EQ(request.main->provider->id, "p");
  EXPECT_EQ(request.main->provider->base_url, "https://g.test/v1");
  EXPECT_TRUE(request.main->provider->managed);
  EXPECT_EQ(request.main->provider->auth_mode, "mirel-account");
  EXPECT_EQ(request.subagent->mode, "local");
  ASSERT_TRUE(request.subagent->provider);  // an unknown selection falls back to the first entry
  EXPECT_EQ(request.subagent->provider->id, "first");
  EXPECT_EQ(request.session_id, "s");

  auto none = managed_preflight_request(config(R"({"mode":"account"})"), std::nullopt, std::nullopt);
  ASSERT_TRUE(none.main);
  EXPECT_FALSE(none.main->provider);
}

}  // namespace
}  // namespace mirel::provider
