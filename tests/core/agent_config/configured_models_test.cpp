#include "core/agent_config/configured_models.h"

#include <gtest/gtest.h>

namespace mirel::agent_config {
namespace {

struct ProviderCase {
  const char* text;
  const char* expected;  // the record written back, or the error text (prefix)
};

TEST(ConfiguredModels, ReadsProvidersFromJsonText) {
  const ProviderCase cases[] = {
      {"{}", R"({"id":null,"type":null,"baseUrl":null,"auth":null,"managed":null,"authMode":null,"webSearch":null,"models":[]})"},
      {R"(["p1", "openai-chat", null, null, true, "mirel-account", false, []])",
       R"({"id":"p1","type":"openai-chat","baseUrl":null,"auth":null,"managed":true,"authMode":"mirel-account","webSearch":false,"models":[]})"},
      {R"(["p1", "openai-chat", null, null, true, "mirel-account", false])",
       "invalid length 7, expected struct AiConfiguredProviderConfig with 8 elements at line 1 column 63"},
      {R"(["p1", "openai-chat", null, null, true, "mirel-account"])",
       "invalid length 6, expected struct AiConfiguredProviderConfig with 8 elements"},
      {R"({"BaseUrl": "x", "name": "n"})",
       R"({"id":null,"type":null,"baseUrl":null,"auth":null,"managed":null,"authMode":null,"webSearch":null,"models":[]})"},
      {R"({"models": null})", "invalid type: null, expected a sequence"},
      {R"({"type": "a", "type": "b"})", "duplicate field `type`"},
      {R"("p")", "invalid type: string \"p\", expected struct AiConfiguredProviderConfig"},
      {R"({"models": [{"maxOutputTokens": 4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"models": [{"contextTokenLimit": 512000.5}]})", "invalid type: floating point `512000.5`, expected u64"},
      {R"({"models": [{"contextTokenLimit": 512000.0}]})", "invalid type: floating point `512000.0`, expected u64"},
      {R"({"models": [{"contextTokenLimit": -1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"models": [{"thinking": "true"}]})", "invalid type: string \"true\", expected a boolean"},
      {R"({"models": [{"apimodel": "x", "displayName": "d", "supportsFastApply": true, "parameters": {}}]})",
       R"({"id":null,"type":null,"baseUrl":null,"auth":null,"managed":null,"authMode":null,"webSearch":null,"models":[{"id":null,"apiModel":null,"thinking":null,"thinkingLevel":null,"contextTokenLimit":null,"contextTokenLimitForMaxMode":null,"maxOutputTokens":null,"supportsImages":null,"supportsImageGeneration":null}]})"},
      {R"({"models": [[null, null, null, null, null, null, null, null]]})",
       "invalid length 8, expected struct AiConfiguredModelConfig with 9 elements"},
  };
  for (const auto& c : cases) {
    auto provider = json::decode_text<AiConfiguredProviderConfig>(c.text);
    if (provider.ok()) EXPECT_EQ(json::encode_compact(*provider), c.expected) << c.text;
    else EXPECT_EQ(provider.error().message.rfind(c.expected, 0), 0u) << c.text << " -> " << provider.error().message;
  }
}

TEST(ConfiguredModels, ListsFailOnTheFirstBadElement) {
  auto providers = configured_providers_from_json_array(json::Value::parse(R"([{"id": "a"}, {"models": [{"id": "m"}]}])"));
  ASSERT_TRUE(providers.ok()) << providers.error().message;
  ASSERT_EQ(providers->size(), 2u);
  EXPECT_EQ((*providers)[1].models.at(0).id, "m");
  EXPECT_FALSE(configured_providers_from_json_array(json::Value::parse(R"([{}, {"managed": 1}])")).ok());
  auto short_provider = configured_providers_from_json_array(
      json::Value::parse(R"([["p1", "openai-chat", null, null, true, "mirel-account", false]])"));
  ASSERT_FALSE(short_provider.ok());
  EXPECT_EQ(short_provider.error().message, "invalid length 7, expected struct AiConfiguredProviderConfig with 8 elements");
  auto not_array = configured_models_from_json_array(json::Value::parse("{}"));
  ASSERT_FALSE(not_array.ok());
  EXPECT_EQ(not_array.error().message.rfind("invalid type: map, expected a sequence", 0), 0u) << not_array.error().message;
}

}  // namespace
}  // namespace mirel::agent_config
