#include "agent/provider/capability_cache/capability_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/provider/capability_cache/tool_transport_probe.h"
#include "support/scoped_env.h"
#include "support/sse_peer.h"
#include "support/temp_dir.h"

namespace mirel::provider {
namespace {

using Capability = ToolTransportCapability;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class CapabilityCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("MIREL_AI_HOME", dir_.path().string()); }
  std::filesystem::path tools_file() const { return dir_.path() / "capabilities" / "tool-transports.json"; }
  std::filesystem::path images_file() const { return dir_.path() / "capabilities" / "image-generation.json"; }
  testing::ScopedEnv env_;
  testing::TempDir dir_;
};

ResolvedProviderConfig provider(std::string base_url, std::string model = "Model-A",
                                ApiKind api = ApiKind::OpenAiChat) {
  ResolvedProviderConfig resolved;
  resolved.base_url = std::move(base_url);
  resolved.model = std::move(model);
  resolved.api_kind = api;
  resolved.provider_id = " p1 ";
  resolved.model_id = "m1";
  return resolved;
}

TEST_F(CapabilityCacheTest, LoadingKeepsOnlyCertifiedEntriesOfKnownVersions) {
  auto empty = load_tool_transport_capability_cache(tools_file());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ToolTransportCapabilityCache{});
  write_file(tools_file(), R"({"version":2,"extra":1,"entries":[
    {"apiKind":"openaiChat","model":"a","capability":"unknown","probedAtMs":1},
    {"apiKind":"openaiChat","model":"b","capability":"unsupported","probedAtMs":1},
    {"apiKind":"openaiChat","model":"c","capability":"jsonModeCertified","probedAtMs":1},
    {"apiKind":"openaiChat","model":"  ","capability":"nativeCertified","probedAtMs":1},
    {"apiKind":"openaiChat","model":"d","capability":"nativeCertifiedRequiresThinkingDisabled","probedAtMs":1,"x":2}]})");
  auto loaded = load_tool_transport_capability_cache(tools_file());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->version, 3u);
  ASSERT_EQ(loaded->entries.size(), 1u);
  EXPECT_EQ(loaded->entries[0].capability, Capability::native_certified_requires_auto_tool_choice);
  ASSERT_TRUE(write_tool_transport_capability_cache(tools_file(), *loaded));
  EXPECT_EQ(read_file(tools_file()),
            "{\n  \"version\": 3,\n  \"entries\": [\n    {\n      \"providerId\": null,\n      \"modelId\": null,\n"
            "      \"apiKind\": \"openaiChat\",\n      \"model\": \"d\",\n"
            "      \"capability\": \"nativeCertifiedRequiresAutoToolChoice\",\n      \"probedAtMs\": 1\n    }\n  ]\n}\n");

  write_file(tools_file(), R"({"version":4,"entries":[{"apiKind":"x","model":"d","capability":"nativeCertified","probedAtMs":1}]})");
  EXPECT_TRUE(load_tool_transport_capability_cache(tools_file())->entries.empty());
  for (const char* bad : {R"({"version":3,"entries":[{"apiKind":"x","model":"d","capability":"nativeCertified","probedAtMs":-1}]})",
                          R"({"version":3,"entries":[]} x)",
                          R"({"version":3,"entries":[{"apiKind":"x","model":"d","capability":"other","probedAtMs":1}]})"}) {
    write_file(tools_file(), bad);
    auto refused = load_tool_transport_capability_cache(tools_file());
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message.rfind("tool-transports.json is not valid JSON: ", 0), 0u) << refused.error().message;
  }
  write_file(images_file(), R"({"version":2,"entries":[{"endpointModelKey":"k","apiKind":"a","model":"m","capability":"supported","probedAtMs":1}]})");
  EXPECT_TRUE(load_image_generation_capability_cache(images_file())->entries.empty());
}

TEST_F(CapabilityCacheTest, EntriesMatchByEndpointKeyElseByIds) {
  auto built = tool_transport_cache_key(provider("https://h.test/v1/"), Capability::native_certified, 0);
  EXPECT_EQ(built.provider_id, "p1");
  EXPECT_EQ(built.model, "model-a");
  ASSERT_TRUE(built.endpoint_key);
  EXPECT_EQ(built.endpoint_key->size(), 64u);
  EXPECT_EQ(built, tool_transport_cache_key(provider("https://h.test/v1/chat/completions"), Capability::native_certified, 0));
  EXPECT_FALSE(tool_transport_cache_key(provider("ftp://h"), Capability::native_certified, 0).endpoint_key);

  auto other_endpoint = tool_transport_cache_key(provider("https://other.test"), Capability::native_certified, 0);
  EXPECT_FALSE(tool_transport_entry_matches(other_endpoint, built));
  ToolTransportCapabilityCacheEntry keyless = built;
  keyless.endpoint_key.reset();
  EXPECT_TRUE(tool_transport_entry_matches(keyless, other_endpoint));
  keyless.provider_id.reset();
  EXPECT_FALSE(tool_transport_entry_matches(keyless, other_endpoint));
}

TEST_F(CapabilityCacheTest, LookupFillsAMissingEndpointKey) {
  auto entry = tool_transport_cache_key(provider("https://h.test"), Capability::native_certified, 5);
  std::string key = *entry.endpoint_key;
  entry.endpoint_key.reset();
  ASSERT_TRUE(write_tool_transport_capability_cache(tools_file(), {3, {entry}}));
  auto found = lookup_cached_tool_transport(provider("https://h.test", "MODEL-A"));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, Capability::native_certified);
  EXPECT_EQ(load_tool_transport_capability_cache(tools_file())->entries[0].endpoint_key, key);
  EXPECT_EQ(cached_tool_transport_capability(provider("https://elsewhere.test", "x")), Capability::unknown);
}

TEST_F(CapabilityCacheTest, ManagedDefaultModelsNeverGetAForcedToolChoice) {
  env_.set("MIREL_AI_WEB_HOST", "gateway.example.test");
  ResolvedProviderConfig managed = provider("https://gateway.example.test/v1/", " deepseek-v4-flash ");
  managed.provider_id = "provider-default";
  managed.model_id = "model-default-flash";
  EXPECT_TRUE(requires_auto_tool_choice(managed));
  EXPECT_EQ(cached_tool_transport_capability(managed), Capability::unknown_requires_auto_tool_choice);
  ResolvedProviderConfig other_pair = managed;
  other_pair.model_id = "model-default-flash-v4-1";
  EXPECT_FALSE(requires_auto_tool_choice(other_pair));
  ResolvedProviderConfig other_gateway = managed;
  other_gateway.base_url = "https://other.example.test/v1";
  EXPECT_FALSE(requires_auto_tool_choice(other_gateway));
}

TEST_F(CapabilityCacheTest, ImageGenerationCapability) {
  ResolvedProviderConfig responses = provider("https://img.example.test/v1", " Img-Model ", ApiKind::OpenAiResponses);
  EXPECT_EQ(resolve_image_generation_capability(provider("https://img.example.test")), ImageGenerationCapability::unsupported);
  EXPECT_EQ(resolve_image_generation_capability(responses), ImageGenerationCapability::unknown);
  ASSERT_TRUE(write_image_generation_capability_cache(responses, ImageGenerationCapability::unknown));
  EXPECT_FALSE(std::filesystem::exists(images_file()));
  ASSERT_TRUE(write_image_generation_capability_cache(responses, ImageGenerationCapability::supported));
  ResolvedProviderConfig lower = responses;
  lower.model = "img-model";
  EXPECT_EQ(resolve_image_generation_capability(lower), ImageGenerationCapability::supported);
  ASSERT_TRUE(write_image_generation_capability_cache(lower, ImageGenerationCapability::unsupported));
  auto cache = load_image_generation_capability_cache(images_file());
  ASSERT_EQ(cache->entries.size(), 1u);
  EXPECT_EQ(cache->entries[0].model, "img-model");
  EXPECT_EQ(resolve_image_generation_capability(responses), ImageGenerationCapability::unsupported);
  write_file(images_file(), "{");
  EXPECT_EQ(resolve_image_generation_capability(responses), ImageGenerationCapability::unknown);
  responses.supports_image_generation = true;
  EXPECT_EQ(resolve_image_generation_capability(responses), ImageGenerationCapability::supported);
}

mirel::json::Value tool_stream(const char* style, mirel::json::Value call) {
  return {{"style", style}, {"events", {{{"tool_call", call}}, {{"finish", "tool_calls"}}}}};
}

TEST_F(CapabilityCacheTest, ProbeWritesItsCacheAndASecondRunReadsIt) {
  testing::SsePeer peer(mirel::json::Value{{"responses",
                                        {tool_stream("openai_chat", {{"name", "read_file"}, {"arguments", "{\"path\":\"README.md\"}"}}),
                                         tool_stream("anthropic_messages", {{"name", "no_such_tool"}, {"arguments", "{}"}}),
                                         {{"status", 400}, {"headers", {{"content-type", "application/json"}}},
                                          {"body", R"({"error":{"message":"This model does not support tools"}})"}},
                                         {{"status", 500}, {"body", "boom"}}}}});
  ToolTransportProbeRequest chat{provider(peer.origin()), std::string("sk-1")};
  auto first = probe_tool_transport(chat);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, Capability::native_certified);
  ASSERT_TRUE(std::filesystem::exists(tools_file()));
  auto again = probe_tool_transport(chat);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, Capability::native_certified);
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto body = mirel::json::Value::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["tool_choice"], "required");
  EXPECT_FALSE(body["tools"].empty());

  ToolTransportProbeRequest anthropic{provider(peer.origin(), "claude", ApiKind::AnthropicMessages), std::nullopt};
  EXPECT_EQ(*probe_tool_transport(anthropic), Capability::unknown);
  EXPECT_EQ(*probe_tool_transport(ToolTransportProbeRequest{provider(peer.origin(), "m2"), std::nullopt}),
            Capability::unsupported);
  auto failed = probe_tool_transport(ToolTransportProbeRequest{provider(peer.origin(), "m3"), std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Provider returned HTTP 500: boom");
  // Only the certified result was stored.
  EXPECT_EQ(load_tool_transport_capability_cache(tools_file())->entries.size(), 1u);
}

}  // namespace
}  // namespace mirel::provider
