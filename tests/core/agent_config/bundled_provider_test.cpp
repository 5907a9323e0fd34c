#include "core/agent_config/bundled_provider.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/agent_config/gateway_migration.h"
#include "support/scoped_env.h"

namespace mirel::agent_config {
namespace {

using json = mirel::json::Value;

constexpr const char* kGateway = "https://gw.example.test/v1";
constexpr const char* kLegacy = "https://old-gw.example.test/v1";
constexpr const char* kTag = "mirel-ai-managed-credential";

class BundledProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_WEB_HOST", "gw.example.test");  // the gateway is https://{web host}/v1
    env_.set("MIREL_AI_LEGACY_GATEWAY_URL", kLegacy);
  }
  testing::ScopedEnv env_;
};

json legacy_model(const char* id, const char* api) { return json{{"id", id}, {"apiModel", api}}; }

// An account-mode file of version 8 selecting the bundled default model.
json base_document() {
  json model = bundled_default_model();
  return json{{"$bundledPresetVersion", 8},
              {"mode", "account"},
              {"baseUrl", kGateway},
              {"selectedProviderId", "provider-default"},
              {"selectedModelId", "model-default-flash-v4-1"},
              {"model", "deepseek-flash"},
              {"reasoningEffort", "max"},
              {"providers",
               json::array({{{"id", "provider-default"},
                             {"type", "openai-chat"},
                             {"baseUrl", kGateway},
                             {"managed", true},
                             {"authMode", "mirel-account"},
                             {"models", json::array({model})}}})}};
}

json& official(json& document) { return document["providers"][0]; }
json& models(json& document) { return official(document)["models"]; }

struct MergeCase {
  const char* name;
  std::function<void(json&)> edit;
  std::function<void(json&)> expected;  // edits the input into the expected output; nullptr: unchanged result
};

TEST_F(BundledProviderTest, MergeCases) {
  const MergeCase cases[] = {
      {"current file unchanged", [](json& d) { d["$bundledPresetVersion"] = 9; }, nullptr},
      {"version 6 appends default model",
       [](json& d) {
         d["$bundledPresetVersion"] = 6;
         models(d) = json::array({{{"id", "mine"}, {"apiModel", "other"}}});
         d["selectedModelId"] = "mine";
       },
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         models(d).push_back(bundled_default_model());
       }},
      {"version 7 does not append but removes superseded",
       [](json& d) {
         d["$bundledPresetVersion"] = 7;
         models(d) = json::array({legacy_model("model-default", "deepseek-v4-pro"), {{"id", "mine"}}});
         d["selectedModelId"] = "mine";
       },
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         models(d) = json::array({{{"id", "mine"}}});
       }},
      {"superseded selection moves to the user's deepseek-flash model",
       [](json& d) {
         models(d) = json::array({legacy_model("model-default-flash", "deepseek-v4-flash"),
                                  legacy_model("my-flash", "deepseek-flash")});
         d["selectedModelId"] = "model-default-flash";
         d["model"] = "deepseek-v4-flash";
       },
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         models(d) = json::array({legacy_model("my-flash", "deepseek-flash")});
         d["selectedModelId"] = "my-flash";
         d["model"] = "deepseek-flash";
       }},
      {"superseded id without entry selects an appended default",
       [](json& d) {
         models(d) = json::array({legacy_model("x", "y")});
         d["selectedModelId"] = "model-default";
         d["reasoningEffort"] = "high";
       },
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         models(d).push_back(bundled_default_model());
         d["selectedModelId"] = "model-default-flash-v4-1";
         d["model"] = "deepseek-flash";
         d["reasoningEffort"] = "max";
       }},
      {"id and apiModel must both match to be superseded",
       [](json& d) { models(d).push_back(legacy_model("model-default-flash", "deepseek-flash")); },
       [](json& d) { d["$bundledPresetVersion"] = 9; }},
      {"default model limits repaired",
       [](json& d) {
         models(d)[0]["maxOutputTokens"] = 393216;
         models(d)[0]["contextTokenLimit"] = 1048576;
         models(d)[0].erase("thinkingLevel");
       },
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         models(d)[0] = bundled_default_model();
       }},
      {"other limits and levels left alone",
       [](json& d) {
         models(d)[0]["maxOutputTokens"] = 393215;
         models(d)[0]["contextTokenLimit"] = 512000;
         models(d)[0].erase("contextTokenLimitForMaxMode");
         models(d)[0]["thinkingLevel"] = "medium";
       },
       [](json& d) { d["$bundledPresetVersion"] = 9; }},
      {"reasoning effort low stays", [](json& d) { d["reasoningEffort"] = "low"; },
       [](json& d) { d["$bundledPresetVersion"] = 9; }},
      {"reasoning effort null stays", [](json& d) { d["reasoningEffort"] = nullptr; },
       [](json& d) { d["$bundledPresetVersion"] = 9; }},
      {"reasoning effort absent becomes max even at version 9",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         d.erase("reasoningEffort");
       },
       [](json& d) { d["reasoningEffort"] = "max"; }},
      {"reasoning effort high stays when another model is selected",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         d["reasoningEffort"] = "high";
         d["selectedModelId"] = "other";
       },
       nullptr},
      {"version written 9.0 counts as 0", [](json& d) { d["$bundledPresetVersion"] = 9.0; },
       [](json& d) { d["$bundledPresetVersion"] = 9; }},
      {"tag key removed without an official provider",
       [](json& d) {
         d["apiKey"] = std::string("  ") + kTag + " ";
         official(d)["id"] = "mine";
       },
       [](json& d) { d.erase("apiKey"); }},
      // Managed gateway migration.
      {"exact legacy URL without account evidence: found, not moved",
       [](json& d) {
         official(d)["baseUrl"] = kLegacy;
         official(d)["managed"] = false;
         d["selectedProviderId"] = "mine";
       },
       [](json& d) { d["$bundledPresetVersion"] = 9; }},
      {"account provider on a legacy URL variant is moved and recorded",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         official(d)["baseUrl"] = "HTTPS://OLD-GW.example.test:443/v1/";
       },
       [](json& d) {
         official(d)["baseUrl"] = kGateway;
         d["$managedGatewayMigrationV1"] = managed_gateway_migration_record("HTTPS://OLD-GW.example.test:443/v1/");
       }},
      {"a query rules the provider out",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         official(d)["baseUrl"] = std::string(kLegacy) + "?";
       },
       nullptr},
      {"a fragment rules the provider out",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         official(d)["baseUrl"] = std::string(kLegacy) + "#x";
       },
       nullptr},
      {"tag auth converted to account mode and top level aligned",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         d["mode"] = "user_key";
         d["baseUrl"] = "https://elsewhere.test/v1";
         official(d).erase("managed");
         official(d).erase("authMode");
         official(d)["auth"] = kTag;
       },
       [](json& d) {
         d["mode"] = "account";
         d["baseUrl"] = kGateway;
         official(d).erase("auth");
         official(d)["managed"] = true;
         official(d)["authMode"] = "mirel-account";
       }},
      {"removed tag key converts a provider without auth",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         d["apiKey"] = kTag;
         official(d).erase("managed");
         official(d).erase("authMode");
         official(d)["baseUrl"] = "https://old-gw.example.test/v1/";
       },
       [](json& d) {
         d.erase("apiKey");
         official(d)["managed"] = true;
         official(d)["authMode"] = "mirel-account";
         official(d)["baseUrl"] = kGateway;
         d["$managedGatewayMigrationV1"] = managed_gateway_migration_record("https://old-gw.example.test/v1/");
       }},
      {"a null auth key is no room for key-only evidence",
       [](json& d) {
         d["$bundledPresetVersion"] = 9;
         d["apiKey"] = kTag;
         official(d).erase("managed");
         official(d).erase("authMode");
         official(d)["auth"] = nullptr;
         official(d)["baseUrl"] = "https://old-gw.example.test/v1/";
       },
       [](json& d) { d.erase("apiKey"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json input = base_document();
    c.edit(input);
    auto merged = merge_bundled_provider_preset(input.dump(2));
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    if (!c.expected) {
      EXPECT_FALSE(merged->has_value()) << **merged;
      continue;
    }
    ASSERT_TRUE(merged->has_value());
    json expected = input;
    c.expected(expected);
    EXPECT_EQ(json::parse(**merged), expected);
    EXPECT_EQ(**merged, expected.dump(2) + "\n");  // sorted keys, pretty, final newline
  }
}

TEST_F(BundledProviderTest, PresetTextIsAlreadyMerged) {
  const std::string preset = bundled_provider_preset_text();
  auto merged = merge_bundled_provider_preset(preset);
  ASSERT_TRUE(merged.ok());
  EXPECT_FALSE(merged->has_value());
  EXPECT_NE(preset.find(R"("reasoning": ["high", "max"])"), std::string::npos);
  EXPECT_EQ(preset.rfind("}\n"), preset.size() - 2);
  EXPECT_EQ(json::parse(preset)["providers"][0]["models"][0], bundled_default_model());
}

TEST_F(BundledProviderTest, TextInputsOutsideTheMerge) {
  struct TextCase {
    const char* text;
    const char* error_prefix;  // nullptr: unchanged result
  };
  const TextCase cases[] = {
      {"{", "providers.json is not valid JSON: "},
      {"", "providers.json is not valid JSON: "},
      {"\xEF\xBB\xBF{}", "providers.json is not valid JSON: "},
      {"[1, 2]", nullptr},
      {R"({"providers": {}})", nullptr},
      {R"({"providers": [{"id": "provider-default", "type": "openai-chat", "baseUrl": "https://gw.example.test/v1"}]})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto merged = merge_bundled_provider_preset(c.text);
    if (c.error_prefix) {
      ASSERT_FALSE(merged.ok());
      EXPECT_EQ(merged.error().message.rfind(c.error_prefix, 0), 0u) << merged.error().message;
    } else {
      ASSERT_TRUE(merged.ok());
      EXPECT_FALSE(merged->has_value());
    }
  }
}

TEST_F(BundledProviderTest, ReporterSeesEveryMergeThatDidNotFail) {
  std::vector<std::pair<std::string, bool>> seen;
  set_managed_provider_migration_reporter(
      [&](std::string_view before, const std::optional<std::string>& after) { seen.emplace_back(before, after.has_value()); });
  (void)merge_bundled_provider_preset("[]");
  (void)merge_bundled_provider_preset("{");
  json d = base_document();
  (void)merge_bundled_provider_preset(d.dump());
  set_managed_provider_migration_reporter(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("[]"), false));
  EXPECT_TRUE(seen[1].second);
}

TEST_F(BundledProviderTest, BaseUrlMatching) {
  struct UrlCase {
    const char* candidate;
    bool matches;
  };
  const UrlCase cases[] = {
      {"https://gw.example.test/v1", true},
      {"  https://GW.example.test/v1/// ", true},
      {"https://gw.example.test:443/v1", true},
      {"https://gw.example.test/x/../v1", true},
      {"https://gw.example.test:8443/v1", false},
      {"http://gw.example.test/v1", false},
      {"https://user@gw.example.test/v1", false},
      {"https://user:pw@gw.example.test/v1", false},
      {"https://gw.example.test/v1?", false},
      {"https://gw.example.test/v1#", false},
      {"gw.example.test/v1", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base_url_matches(c.candidate, kGateway), c.matches) << c.candidate;
  }
}

}  // namespace
}  // namespace mirel::agent_config
