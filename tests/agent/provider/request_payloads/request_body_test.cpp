#include "agent/provider/request_payloads/request_body.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "agent/provider/request_payloads/history_messages.h"
#include "agent/provider/request_payloads/user_content.h"
#include "core/json/record.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using agent::AiConversationHistoryMessage;
using agent::AiImageAttachment;

std::string fixture_path(const std::string& name) {
  return std::string(MIREL_TEST_FIXTURES) + "/request_bodies/" + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Fixture {
  std::vector<AiConversationHistoryMessage> history;
  std::vector<AiImageAttachment> images;
  std::string user_text, editor_context, system_prompt;

  RequestConversation conversation() const {
    return {user_text, images, history, editor_context, system_prompt, true, false, false};
  }
};

Fixture load_fixture() {
  json doc = json::parse(read_file(fixture_path("conversation.json")));
  Fixture fixture;
  auto history = ::mirel::json::decode<std::vector<AiConversationHistoryMessage>>(doc["history"]);
  EXPECT_TRUE(history.ok()) << history.error().message;
  if (history.ok()) fixture.history = std::move(*history);
  auto images = ::mirel::json::decode<std::vector<AiImageAttachment>>(doc["images"]);
  EXPECT_TRUE(images.ok()) << images.error().message;
  if (images.ok()) fixture.images = std::move(*images);
  fixture.user_text = doc["userText"];
  fixture.editor_context = doc["editorContext"];
  fixture.system_prompt = doc["systemPrompt"];
  return fixture;
}

// Golden bodies are compact JSON with a final line feed; MIREL_UPDATE_GOLDENS=1 rewrites them.
void expect_golden(const json& body, const std::string& name) {
  std::string text = body.dump() + "\n";
  if (const char* update = std::getenv("MIREL_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    std::ofstream(fixture_path(name), std::ios::binary) << text;
  }
  EXPECT_EQ(text, read_file(fixture_path(name))) << name;
}

TEST(ProviderRequestBody, GoldenBodiesOfTheThreeStyles) {
  Fixture fixture = load_fixture();
  RequestTools tools;
  tools.mode = ToolChoiceMode::Auto;
  tools.user_choice_allowed = true;
  RequestProvider provider{ApiKind::OpenAiChat, "mirel-coder", "high", 4096, true, true};
  expect_golden(build_provider_request_body(provider, fixture.conversation(), tools), "chat.json");
  provider.api = ApiKind::OpenAiResponses;
  tools.allow_provider_image_generation = true;
  expect_golden(build_provider_request_body(provider, fixture.conversation(), tools), "responses.json");
  provider.api = ApiKind::AnthropicMessages;
  tools.allow_provider_image_generation = false;
  expect_golden(build_provider_request_body(provider, fixture.conversation(), tools), "anthropic.json");

  // Without tools the history falls back to plain role messages.
  provider.api = ApiKind::OpenAiResponses;
  expect_golden(build_provider_request_body(provider, fixture.conversation(), {}), "responses_no_tools.json");
}

TEST(ProviderRequestBody, TrailingEmptyUserTurnIsDropped) {
  std::vector<AiConversationHistoryMessage> history(1);
  history[0].role = "assistant";
  history[0].content = "Done.";
  RequestConversation conversation{"  ", {}, history, " \n", "sys", true, false, false};
  for (ApiKind api : {ApiKind::OpenAiChat, ApiKind::OpenAiResponses, ApiKind::AnthropicMessages}) {
    json body = build_provider_request_body({api, "m", "low"}, conversation, {});
    const json& list = api == ApiKind::OpenAiResponses ? body["input"] : body["messages"];
    EXPECT_EQ(list.back()["content"], "Done.") << api_kind_name(api);
  }
  // A chat body whose history converts to nothing keeps its user turn.
  history[0].content = "   ";
  json chat = build_provider_request_body({ApiKind::OpenAiChat, "m", "low"}, conversation, {});
  ASSERT_EQ(chat["messages"].size(), 2u);
  EXPECT_EQ(chat["messages"][1]["content"],
            "Please answer in English unless the user explicitly asks for another language.\n\nUser request:\n  ");
}

TEST(ProviderRequestBody, ToolChoiceAndScopes) {
  RequestConversation conversation{"hi", {}, {}, "", "sys", false, true, false};
  RequestTools tools;
  tools.mode = ToolChoiceMode::Required;
  tools.user_choice_allowed = true;
  tools.allow_provider_image_generation = true;
  json anthropic = build_provider_request_body({ApiKind::AnthropicMessages, "claude", "high", 8000, true},
                                               conversation, tools);
  EXPECT_EQ(anthropic["tool_choice"].dump(), R"({"disable_parallel_tool_use":true,"type":"any"})");
  EXPECT_FALSE(anthropic.contains("thinking"));
  EXPECT_FALSE(anthropic.contains("output_config"));
  EXPECT_EQ(anthropic["tools"][0]["type"], "web_search_20250305");
  EXPECT_EQ(anthropic["tools"][1]["name"], "request_user_choice");
  EXPECT_EQ(anthropic["tools"].back()["type"], "image_generation");

  json chat = build_provider_request_body({ApiKind::OpenAiChat, "m", "high"}, conversation, tools);
  EXPECT_EQ(chat["tool_choice"], "required");
  EXPECT_EQ(chat["parallel_tool_calls"], false);
  EXPECT_FALSE(chat.contains("reasoning_effort"));
  EXPECT_EQ(chat["web_search_options"], json::object());

  tools.mode = ToolChoiceMode::Auto;
  json chat_auto = build_provider_request_body({ApiKind::OpenAiChat, "m", "high"}, conversation, tools);
  EXPECT_EQ(chat_auto["reasoning_effort"], "high");

  tools.scope = WorkspaceToolScope::MirelKnowledgeOnly;
  json knowledge = build_provider_request_body({ApiKind::OpenAiResponses, "m", "high"}, conversation, tools);
  ASSERT_EQ(knowledge["tools"].size(), 2u);
  EXPECT_EQ(knowledge["tools"][0]["type"], "web_search");
  EXPECT_EQ(knowledge["tools"][1]["name"], "mirel_knowledge_search");

  RequestTools image_only;
  image_only.allow_provider_image_generation = true;
  json no_tools = build_provider_request_body({ApiKind::OpenAiResponses, "m", "high"}, conversation, image_only);
  EXPECT_FALSE(no_tools.contains("tool_choice"));
  EXPECT_FALSE(no_tools.contains("parallel_tool_calls"));
  EXPECT_EQ(no_tools["tools"].size(), 2u);
  EXPECT_EQ(build_provider_request_body({ApiKind::OpenAiResponses, "m", "high"}, conversation, tools).dump(),
            knowledge.dump());
}

TEST(AnthropicRequestBody, ThinkingAndModelFamily) {
  RequestConversation conversation{"hi", {}, {}, "", "sys", true, false, false};
  struct Case {
    const char* model;
    const char* effort;
    bool thinking;
    const char* expected;  // the body without messages, model and system
  };
  const Case cases[] = {
      {" GLM-4.6 ", "xhigh", true, R"({"max_tokens":100,"reasoning_effort":"max","stream":true,"thinking":{"type":"enabled"}})"},
      {"zai/glm-4.5", "minimal", true, R"({"max_tokens":100,"reasoning_effort":"low","stream":true,"thinking":{"type":"enabled"}})"},
      {"my-glm-4", "XHIGH", true, R"({"max_tokens":100,"output_config":{"effort":"XHIGH"},"stream":true,"thinking":{"type":"adaptive"}})"},
      {"claude", "high", false, R"({"max_tokens":100,"stream":true})"},
  };
  for (const auto& c : cases) {
    json body = build_anthropic_request_body(c.model, c.effort, 100, c.thinking, conversation);
    EXPECT_EQ(body["model"], c.model);
    body.erase("messages");
    body.erase("model");
    body.erase("system");
    EXPECT_EQ(body.dump(), c.expected) << c.model;
  }
}

AiConversationHistoryMessage tool_result(const std::string& id) {
  AiConversationHistoryMessage message;
  message.role = "user";
  agent::AiRuntimeHistoryEntry::SubagentResult entry;
  entry.tool_call_id = id;
  entry.output = "ok";
  message.runtime = agent::AiRuntimeHistoryEntry(entry);
  return message;
}

TEST(AnthropicRequestBody, MergesRunsOfToolResults) {
  std::vector<AiConversationHistoryMessage> history = {tool_result("a"), tool_result("b"), tool_result("c")};
  AiConversationHistoryMessage assistant;
  assistant.role = "assistant";
  assistant.content = "between";
  history.push_back(assistant);
  history.push_back(tool_result("d"));
  RequestConversation conversation{"", {}, history, "", "sys", true, false, true};
  json body = build_anthropic_request_body("claude", "high", 100, false, conversation);
  ASSERT_EQ(body["messages"].size(), 4u);
  EXPECT_EQ(body["messages"][0]["content"].size(), 3u);
  EXPECT_EQ(body["messages"][0]["content"][2]["tool_use_id"], "c");
  EXPECT_EQ(body["messages"][0]["content"][0]["content"], "\"ok\"") << "compact JSON text of the result";
  EXPECT_EQ(body["messages"][2]["content"].size(), 1u);
  EXPECT_TRUE(body["messages"][3]["content"].is_string()) << "the user turn is never merged";
  EXPECT_FALSE(is_anthropic_tool_result_message(
      json::parse(R"({"role":"user","content":[{"type":"text","text":"x"},{"type":"tool_result"}]})")));
}

TEST(UserContent, LanguageLineContextAndImages) {
  EXPECT_EQ(user_turn_text(false, "ctx\n", ""),
            "所有展示给用户的自然语言内容（包括可见思考过程和最终回答）均使用简体中文，除非用户明确要求其他语言。"
            "\n\nEditor context:\nctx\n\nUser request:\n");
  std::vector<AiImageAttachment> images = {{std::nullopt, "text/plain", "data:text/plain;base64,QUJD"},
                                           {std::nullopt, "image/png", "data:image/png,raw"},
                                           {std::nullopt, "image/webp", "data:image/webp;base64, "}};
  EXPECT_EQ(anthropic_user_content_blocks("  ", images).dump(),
            R"([{"source":{"data":"QUJD","media_type":"image/png","type":"base64"},"type":"image"}])");
  EXPECT_EQ(chat_user_content("", images).size(), 3u);
  EXPECT_EQ(responses_user_content("x", images)[0].dump(), R"({"text":"x","type":"input_text"})");
  EXPECT_EQ(responses_user_content("x", {}), "x");
}

}  // namespace
}  // namespace mirel::provider
