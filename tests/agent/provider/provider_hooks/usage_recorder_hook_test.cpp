// The usage recorder installed at start-up: a streamed answer of each API style,
// read by the real request loop from the loopback provider, lands in the usage store.

#include <gtest/gtest.h>

#include "agent/provider/provider_hooks/provider_hooks.h"
#include "agent/provider/request_loop/stream_loop.h"
#include "core/usage_statistics/usage_account.h"
#include "core/usage_statistics/usage_capture.h"
#include "support/scoped_env.h"
#include "support/sse_peer.h"
#include "support/temp_dir.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

json answer(const std::string& style, json usage) {
  const char* finish = style == "anthropic_messages" ? "end_turn" : "stop";
  return {{"style", style}, {"done", true},
          {"events", {{{"text", "Hello"}}, {{"finish", finish}}, {{"usage", std::move(usage)}}}}};
}

TEST(UsageRecorderHook, EachApiStylesStreamedUsageLandsInTheStore) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());
  ASSERT_TRUE(usage::set_usage_account("https://accounts.example.test/", std::string("Alice")));
  const std::string account = *usage::copy_usage_identity().account_key;
  install_usage_recorder();

  struct Style {
    const char* peer_style;
    ApiKind api;
    const char* path;
    json usage;
  };
  const Style styles[] = {
      {"openai_chat", ApiKind::OpenAiChat, "/chat/completions", {{"prompt_tokens", 7}, {"completion_tokens", 3}}},
      {"openai_responses", ApiKind::OpenAiResponses, "/responses", {{"input_tokens", 11}, {"output_tokens", 5}}},
      // Anthropic's input tokens arrive with message_start; the closing delta carries the output.
      {"anthropic_messages", ApiKind::AnthropicMessages, "/messages", {{"output_tokens", 2}}},
  };
  for (const Style& style : styles) {
    testing::SsePeer peer(json{{"responses", {answer(style.peer_style, style.usage)}}});
    ProviderRequestLoopInput input;
    input.body = R"({"model":"m","stream":true})";
    input.model = "m";
    input.endpoint_url = peer.origin() + "/v1" + style.path;
    input.api_key = "sk-test";
    input.session_id = "s1";
    input.api = style.api;
    LoopEnvironment environment;
    environment.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
    environment.client = *http::Client::create(http::ClientOptions{});
    auto response = provider_request_loop(input, environment);
    ASSERT_TRUE(response.ok()) << style.peer_style << ": " << response.error().message;
  }

  ASSERT_TRUE(usage::flush_usage_writer());
  auto result = usage::query_usage({account, {{0, usage::kMaxUsageTimeMs, "all"}}, {}, {}});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->totals.requests, 3u);
  EXPECT_EQ(result->totals.succeeded, 3u);
  EXPECT_EQ(result->totals.input_tokens, 7u + 11);
  EXPECT_EQ(result->totals.output_tokens, 3u + 5 + 2);
  ASSERT_TRUE(usage::set_usage_account("", std::nullopt));
}

}  // namespace
}  // namespace mirel::provider
