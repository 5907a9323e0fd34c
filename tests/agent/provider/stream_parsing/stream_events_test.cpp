#include "agent/provider/stream_parsing/stream_events.h"
#include "agent/provider/stream_parsing/stream_failures.h"

#include <gtest/gtest.h>

namespace mirel::provider {
namespace {

using Kind = StreamSignalKind;

TEST(StreamEvents, SignalsOfOneLiveEvent) {
  struct Case {
    ApiKind api;
    std::string payload;
    std::vector<StreamSignal> signals;
  };
  const std::vector<Case> cases = {
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"content":""}}]})", {{Kind::answer_text, ""}}},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"reasoning_content":""}}]})", {}},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"reasoning_content":"r","content":"a"}}]})",
       {{Kind::reasoning_text, "r"}, {Kind::answer_text, "a"}}},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"content":null},"message":{"content":[{"text":"x"},{"content":"y"}]}}]})",
       {{Kind::answer_text, "xy"}}},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", {{Kind::native_action, ""}}},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"tool_calls":[]}}]})", {}},
      {ApiKind::OpenAiChat, R"({"choices":[]})", {}},
      {ApiKind::OpenAiResponses, R"({"type":"response.reasoning_summary_text.delta","delta":"t"})", {{Kind::reasoning_text, "t"}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.reasoning_text.delta","delta":""})", {}},
      {ApiKind::OpenAiResponses, R"({"delta":"no type"})", {{Kind::answer_text, "no type"}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.output_text.delta","delta":""})", {{Kind::answer_text, ""}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.image_generation_call.partial_image","partial_image_b64":"  QUJD ","output_format":"JPG"})",
       {{Kind::partial_image, "data:image/jpeg;base64,QUJD"}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.image_generation_call.partial_image","partial_image_b64":"QUJD"})",
       {{Kind::partial_image, "data:image/png;base64,QUJD"}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.image_generation_call.partial_image","partial_image_b64":"  "})", {}},
      {ApiKind::OpenAiResponses, R"({"type":"response.output_item.done","item":{"type":"image_generation_call","result":"  "}})", {}},
      {ApiKind::OpenAiResponses, R"({"type":"response.output_item.added","item":{"type":"image_generation_call"}})",
       {{Kind::image_generation_in_progress, ""}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.image_generation_call.generating"})", {{Kind::image_generation_generating, ""}}},
      {ApiKind::OpenAiResponses, R"({"type":"response.function_call_arguments.delta","delta":"{"})", {{Kind::native_action, ""}}},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}})",
       {{Kind::reasoning_text, "hm"}}},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_delta","delta":{"type":"signature_delta","signature":"s"}})", {}},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_start","content_block":{"type":"tool_use","name":"x","input":{}}})",
       {{Kind::native_action, ""}}},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_start","content_block":{"type":"text","text":""}})", {}},
  };
  for (const Case& c : cases) {
    auto signals = handle_provider_stream_event(c.api, c.payload);
    ASSERT_TRUE(signals.ok()) << c.payload;
    EXPECT_EQ(*signals, c.signals) << c.payload;
  }
  std::string image = R"({"type":"response.output_item.done","item":{"type":"image_generation_call","result":"QUJD"}})";
  EXPECT_EQ(*handle_provider_stream_event(ApiKind::OpenAiResponses, image),
            (std::vector<StreamSignal>{{Kind::image_output, image}}));
  // A tool the provider runs itself (server_tool_use: its web search) is a native tool call of the
  // payload, though not a live action signal.
  for (const char* type : {"tool_use", "server_tool_use"}) {
    const mirel::json::Value event = {{"type", "content_block_start"}, {"content_block", {{"type", type}, {"name", "n"}}}};
    EXPECT_TRUE(stream_event_signals_tool_call(ApiKind::AnthropicMessages, event)) << type;
  }
  EXPECT_FALSE(stream_event_signals_tool_call(
      ApiKind::AnthropicMessages, {{"type", "content_block_start"}, {"content_block", {{"type", "text"}}}}));
  auto bad = handle_provider_stream_event(ApiKind::OpenAiChat, "{nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message.rfind("Provider stream event is not valid JSON: ", 0), 0u);
}

// A provider's event or body nested deeper than the reader allows is refused as not JSON; it never
// reaches the recursive walks (a crash before).
TEST(StreamEvents, DeepNestingFromTheProviderIsNotJson) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string event = R"({"choices":[{"delta":{"content":)" + deep + "}}]}";
  auto signals = handle_provider_stream_event(ApiKind::OpenAiChat, event);
  ASSERT_FALSE(signals.ok());
  EXPECT_EQ(signals.error().message.rfind("Provider stream event is not valid JSON: recursion limit exceeded", 0), 0u)
      << signals.error().message;
  for (ApiKind api : {ApiKind::OpenAiChat, ApiKind::OpenAiResponses, ApiKind::AnthropicMessages}) {
    ResponseAnalysis analysis = analyze_response(api, "data: " + event + "\n\n" + deep);
    EXPECT_FALSE(analysis.answer.has_value());
  }
}

TEST(StreamEvents, TerminalSummaryOfWholeResponses) {
  auto chat = response_terminal_summary(
      ApiKind::OpenAiChat,
      "data: {\"choices\":[{\"finish_reason\":\"length\"}]}\n\ndata: {\"choices\":[{\"finish_reason\":\"stop\"}]}\n\n"
      "data: not json\n\ndata: [DONE]\n\n");
  EXPECT_EQ(chat, (ProviderTerminalSummary{"stop", "length", true, false, true}));

  auto incomplete = response_terminal_summary(
      ApiKind::OpenAiResponses,
      R"(data: {"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}}})");
  EXPECT_EQ(incomplete.abnormal_end_reason, "max_output_tokens");
  EXPECT_TRUE(incomplete.provider_terminal_observed);
  EXPECT_EQ(response_terminal_summary(ApiKind::OpenAiResponses, R"({"type":"response.failed"})").abnormal_end_reason,
            "response.failed");

  std::string no_stop = "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n";
  auto anthropic = response_terminal_summary(ApiKind::AnthropicMessages, no_stop);
  EXPECT_EQ(anthropic.provider_finish_reason, "end_turn");
  EXPECT_FALSE(anthropic.provider_terminal_observed);
  EXPECT_TRUE(response_terminal_summary(ApiKind::AnthropicMessages, no_stop + "data: {\"type\":\"message_stop\"}\n\n")
                  .provider_terminal_observed);
  EXPECT_TRUE(response_terminal_summary(ApiKind::AnthropicMessages,
                                        "{\"type\":\"message\",\n \"stop_reason\":\"end_turn\"}")
                  .provider_terminal_observed);
}

TEST(StreamEvents, AnswerTextOfWholeResponses) {
  std::string responses =
      "data: {\"type\":\"response.output_text.done\",\"text\":\"A\"}\n\n"
      "data: {\"type\":\"response.completed\",\"response\":{\"output\":[{\"content\":[{\"text\":\"AB\"}]}]}}\n\n"
      "data: {\"type\":\"response.output_text.done\",\"text\":\"A\"}\n\n"
      "data: {\"type\":\"response.output_text.delta\",\"delta\":\"ignored\"}\n\n";
  EXPECT_EQ(**extract_answer_text_delta(ApiKind::OpenAiResponses, responses), "AB");
  EXPECT_EQ(**extract_answer_text_delta(ApiKind::OpenAiChat,
                                        "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r\n"
                                        "data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}\r\n"),
            "xy");
  EXPECT_FALSE(extract_answer_text_delta(ApiKind::OpenAiChat, "data: {\"choices\":[{\"delta\":{\"content\":\"  \"}}]}")->has_value());
  EXPECT_FALSE(extract_answer_text_delta(ApiKind::OpenAiChat, "data: {oops").ok());
  EXPECT_EQ(**extract_answer_text_delta(
                ApiKind::AnthropicMessages,
                "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"no\"}}\n"
                "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"yes\"}}\n"),
            "yes");

  std::vector<std::string> pieces;
  for (std::string piece : {"A", "AB", "B", "C"}) merge_answer_piece(pieces, piece);
  EXPECT_EQ(pieces, (std::vector<std::string>{"AB", "C"}));
}

TEST(StreamEvents, WholeResponseReaders) {
  EXPECT_EQ(no_assistant_text_message(ApiKind::OpenAiChat, "data: [DONE]"), "Provider response did not include assistant text");
  EXPECT_EQ(no_assistant_text_message(ApiKind::OpenAiChat, "data: {\"choices\":[]}").rfind("Provider stream completed", 0), 0u);
  EXPECT_EQ(no_assistant_text_message(ApiKind::AnthropicMessages,
                                      R"(data: {"type":"message_delta","delta":{"stop_reason":"tool_use"}})")
                .rfind("Provider returned a tool call", 0),
            0u);
  EXPECT_TRUE(response_text_has_completed_response("{\n\"status\": \"completed\",\n\"output\": []\n}"));
  EXPECT_EQ(no_assistant_text_message(ApiKind::OpenAiResponses, "{\n\"status\": \"completed\"\n}"),
            "Provider response did not include assistant text");

  auto partials = parse_responses_partial_image_event(
      R"(data: {"type":"response.image_generation_call.partial_image","partial_image_b64":" D ","output_format":"webp"})");
  ASSERT_EQ(partials->size(), 1u);
  EXPECT_EQ((*partials)[0].media_type, "image/webp");
  EXPECT_EQ((*partials)[0].item_id, "image-generation-partial-3f39d5c348e5b79d06e842c114e6cc571583bbf44e4b0ebfda1a01ec05745d43");

  std::string exact(768, 'x');
  EXPECT_EQ(preview_response_body("  " + exact + "  "), exact);
  EXPECT_EQ(preview_response_body(exact + "y"), exact + "...[truncated]");
}

}  // namespace
}  // namespace mirel::provider
