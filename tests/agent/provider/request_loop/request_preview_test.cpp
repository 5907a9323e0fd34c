#include "agent/provider/request_loop/request_preview.h"

#include <gtest/gtest.h>

#include "core/json/value.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

std::string redact_key(std::string_view text) {
  std::string out(text);
  const std::string key = "sk-secret";
  for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at)) out.replace(at, key.size(), "[redacted]");
  return out;
}

// The preview is a JSON string holding the compact summary.
json summary_of(std::string_view body, ApiKind api) {
  std::string preview = provider_request_preview(body, api, redact_key);
  return json::parse(json::parse(preview).get<std::string>());
}

TEST(RequestPreview, ChatMessagesAndTools) {
  json body = {{"model", "m"}, {"stream", true}, {"reasoning_effort", "high"}, {"messages", json::array()}};
  body["messages"].push_back({{"role", "SYSTEM"}, {"content", "secret system prompt"}});
  body["messages"].push_back({{"role", "system"}, {"content", ""}});
  for (int i = 0; i < 7; ++i) body["messages"].push_back({{"role", "user"}, {"content", "hi"}});
  body["messages"].push_back(
      {{"role", "user"},
       {"content", json::parse(R"([{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"data:x"}}])")}});
  body["tools"] = json::array();
  for (int i = 0; i < 12; ++i) {
    body["tools"].push_back({{"type", "function"}, {"function", {{"name", "plugin_tool" + std::to_string(i)}}}});
  }
  json summary = summary_of(body.dump(), ApiKind::OpenAiChat);
  EXPECT_EQ(summary["messages"]["count"], 10);
  EXPECT_EQ(summary["messages"]["omittedBefore"], 2);
  ASSERT_EQ(summary["messages"]["tail"].size(), 8u);
  EXPECT_EQ(summary["messages"]["tail"][0]["content"]["textPreview"], "hi");
  EXPECT_EQ(summary["messages"]["tail"][7]["content"].dump(),
            R"({"imageCount":1,"kind":"array","textChars":1,"textPreview":"a"})");
  EXPECT_EQ(summary["reasoningEffort"], "high");
  EXPECT_EQ(summary["tools"]["count"], 12);
  EXPECT_EQ(summary["tools"]["tail"].size(), 8u);
  EXPECT_EQ(summary["tools"]["tail"][0].dump(), R"({"name":"plugin_tool0","type":"function"})");
  EXPECT_EQ(summary["tools"]["pluginNames"].size(), 12u);

  json three = {{"messages", json::array({{{"role", "System"}, {"content", "abc"}}, {{"role", "system"}, {"content", ""}},
                                          {{"role", "user"}, {"content", std::string(321, 'x')}}})}};
  summary = summary_of(three.dump(), ApiKind::AnthropicMessages);
  EXPECT_EQ(summary["messages"]["omittedBefore"], 0);
  EXPECT_EQ(summary["messages"]["tail"][0]["content"]["textPreview"], "[omitted]");
  EXPECT_EQ(summary["messages"]["tail"][0]["content"]["textChars"], 3);
  EXPECT_EQ(summary["messages"]["tail"][1]["content"]["textPreview"], "");
  EXPECT_EQ(summary["messages"]["tail"][2]["content"]["textPreview"], std::string(320, 'x') + "...[truncated]");
  EXPECT_TRUE(summary["maxTokens"].is_null());
  EXPECT_EQ(summary["systemChars"], 0);
}

TEST(RequestPreview, ResponsesFieldsAndSecrets) {
  json body = {{"model", "sk-secret"}, {"prompt_cache_key", "cache-123"}, {"instructions", "四个字符"},
               {"reasoning", {{"effort", "low"}}},
               {"input", json::parse(R"([{"role":"user","content":[{"type":"input_text","text":"hello"},
                                          {"type":"input_image","image_url":"data:x"}]}])")}};
  std::string preview = provider_request_preview(body.dump(), ApiKind::OpenAiResponses, redact_key);
  EXPECT_EQ(preview.find("sk-secret"), std::string::npos);
  EXPECT_EQ(preview.find("cache-123"), std::string::npos);
  json summary = json::parse(json::parse(preview).get<std::string>());
  EXPECT_EQ(summary["model"], "[redacted]");
  EXPECT_EQ(summary["promptCacheKey"], true);
  EXPECT_EQ(summary["instructionsChars"], 4);
  EXPECT_EQ(summary["input"]["textChars"], 0) << "an item's content array is not searched";
  EXPECT_EQ(summary["input"]["imageCount"], 1);
  EXPECT_EQ(summary["stream"], false);
}

TEST(RequestPreview, UnparsableAndLongBodies) {
  std::string preview = provider_request_preview("abc", ApiKind::OpenAiChat, redact_key);
  json summary = json::parse(json::parse(preview).get<std::string>());
  EXPECT_TRUE(summary.contains("parseError"));
  EXPECT_EQ(summary["bodyPreview"], "\"abc\"");

  json body = {{"model", std::string(5000, 'm')}};
  preview = provider_request_preview(body.dump(), ApiKind::OpenAiChat, redact_key);
  EXPECT_TRUE(preview.ends_with("...[truncated]\""));
  EXPECT_EQ(json::parse(preview).get<std::string>().size(), 4000u + 14u);
}

}  // namespace
}  // namespace mirel::provider
