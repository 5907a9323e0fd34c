#include "agent/provider/safety_review/safety_reviewer.h"

#include <gtest/gtest.h>

#include "support/sse_peer.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using testing::SsePeer;

ResolvedProviderConfig provider_at(const SsePeer& peer, ApiKind api) {
  ResolvedProviderConfig provider;
  provider.base_url = peer.origin() + "/v1";
  provider.model = "reviewer-model";
  provider.api_key = "sk-review";
  provider.api_kind = api;
  return provider;
}

ReviewerRequestContext quick_context() {
  ReviewerRequestContext context;
  context.environment.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
  context.environment.client = *http::Client::create({});
  return context;
}

json verdict_call(const std::string& name = "submit_safety_review") {
  return {{"tool_call", {{"name", name}, {"arguments", R"({"actionDigest":"d","decision":"approve","riskLevel":"low","reason":"ok"})"}, {"fragments", 3}}}};
}

TEST(SafetyReviewer, AcceptsExactlyOneVerdictCall) {
  for (ApiKind api : {ApiKind::OpenAiChat, ApiKind::OpenAiResponses, ApiKind::AnthropicMessages}) {
    std::string style(api_kind_snake_name(api));
    json usage = api == ApiKind::AnthropicMessages ? json{{"input_tokens", 12}, {"output_tokens", 3}}
                                                   : json{{"input_tokens", 12}, {"prompt_tokens", 12}};
    json stream = {{"style", style}, {"done", api == ApiKind::OpenAiChat},
                   {"events", {verdict_call(), {{"usage", usage}},
                               {{"finish", api == ApiKind::OpenAiChat ? "tool_calls" : api == ApiKind::AnthropicMessages ? "tool_use" : "completed"}}}}};
    SsePeer peer(json{{"responses", {stream}}});
    auto result = run_safety_reviewer_call(provider_at(peer, api), json{{"schema", "mirel_ai_safety_review_v1"}}, "d",
                                           "s", "m", quick_context());
    ASSERT_TRUE(result.ok()) << style << ": " << result.error().message;
    EXPECT_EQ(result->function_name, "submit_safety_review");
    EXPECT_EQ(json::parse(result->arguments)["decision"], "approve") << style;
    ASSERT_TRUE(result->usage) << style;
    EXPECT_EQ(result->usage->input_tokens, 12u);
    EXPECT_EQ(result->usage->request_kind, agent::AiProviderRequestKind::safety_review);
    EXPECT_EQ(result->usage->request_round_id, "m:safety-review");
    json sent = json::parse(peer.requests()[0]["body"].get<std::string>());
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["tools"].size(), 1u);
  }
}

TEST(SafetyReviewer, FailsClosed) {
  json prose_and_call = {{"style", "openai_chat"}, {"done", true},
                         {"events", {{{"text", "I approve."}}, verdict_call(), {{"finish", "tool_calls"}}}}};
  json two_calls = {{"style", "openai_chat"}, {"done", true},
                    {"events", {verdict_call(), verdict_call(), {{"finish", "tool_calls"}}}}};
  json wrong_name = {{"style", "openai_chat"}, {"done", true}, {"events", {verdict_call("other"), {{"finish", "tool_calls"}}}}};
  json no_call = {{"style", "openai_chat"}, {"done", true}, {"events", {{{"finish", "stop"}}}}};
  json quota = {{"status", 429}, {"body", "insufficient quota exceeded"}};
  json stall = {{"style", "openai_chat"}, {"events", {{{"stall_ms", 3000}}}}};
  for (const json& entry : {prose_and_call, two_calls, wrong_name, no_call, quota, stall}) {
    SsePeer peer(json{{"responses", {entry}}});
    ReviewerRequestContext context = quick_context();
    context.deadline = std::chrono::milliseconds(400);
    auto result = run_safety_reviewer_call(provider_at(peer, ApiKind::OpenAiChat), json::object(), "d", "s", "m", context);
    ASSERT_FALSE(result.ok()) << entry.dump();
    EXPECT_EQ(result.error().message, kReviewerFailClosed);
  }
  ResolvedProviderConfig bad;
  bad.base_url = "ftp://x";
  EXPECT_EQ(run_safety_reviewer_call(bad, json::object(), "d", "s", "m", quick_context()).error().message,
            kReviewerFailClosed);
}

TEST(SafetyReviewer, RequestBodies) {
  ResolvedProviderConfig provider;
  provider.model = "m";
  provider.api_kind = ApiKind::AnthropicMessages;
  provider.max_output_tokens = 100;
  json anthropic = safety_reviewer_request_body(provider, json{{"a", 1}});
  EXPECT_EQ(anthropic["max_tokens"], 256);
  EXPECT_EQ(anthropic["tool_choice"], (json{{"type", "tool"}, {"name", "submit_safety_review"}, {"disable_parallel_tool_use", true}}));
  EXPECT_EQ(anthropic["messages"][0]["content"], R"({"a":1})");
  EXPECT_EQ(anthropic["tools"][0]["input_schema"]["required"], (json{"actionDigest", "decision", "riskLevel", "reason"}));
  provider.max_output_tokens = 4096;
  EXPECT_EQ(safety_reviewer_request_body(provider, json::object())["max_tokens"], 1024);

  provider.api_kind = ApiKind::OpenAiChat;
  json chat = safety_reviewer_request_body(provider, json::object());
  EXPECT_EQ(chat["messages"][0]["role"], "system");
  EXPECT_EQ(chat["tool_choice"], "required");
  EXPECT_EQ(chat["parallel_tool_calls"], false);
  EXPECT_EQ(chat["tools"][0]["function"]["name"], "submit_safety_review");
  EXPECT_FALSE(chat.contains("max_tokens"));

  provider.api_kind = ApiKind::OpenAiResponses;
  json responses = safety_reviewer_request_body(provider, json::object());
  EXPECT_EQ(responses["tools"][0]["parameters"]["properties"]["riskLevel"]["enum"],
            (json{"low", "medium", "high", "critical"}));
  EXPECT_TRUE(responses.contains("instructions"));
}

}  // namespace
}  // namespace mirel::provider
