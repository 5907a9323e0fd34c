#include "agent/provider/stream_parsing/event_scan.h"

#include <gtest/gtest.h>

#include "agent/provider/stream_parsing/stream_failures.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

// Events of the three styles, including the shapes the readers treat
// specially: escapes, duplicate and wrongly typed members, nested content.
const std::vector<std::pair<ApiKind, std::string>>& event_corpus() {
  static const std::vector<std::pair<ApiKind, std::string>> corpus = {
      {ApiKind::OpenAiChat, R"({"id":"x","choices":[{"index":0,"delta":{"content":"lorem \"ipsum\"\n"}}]})"},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"reasoning_content":"r\u00e9\ud83d\ude00","content":"a"}}]})"},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"content":null},"message":{"content":[{"text":"x"},{"content":"y"}]}}]})"},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"tool_calls":{}},"finish_reason":"length"}]})"},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]}}]})"},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"tool_calls":""}},{"message":{"tool_calls":7},"finish_reason":"stop"}]})"},
      {ApiKind::OpenAiChat, R"({"choices":[{"delta":{"content":"first","content":"last"}}],"choices":[]})"},
      {ApiKind::OpenAiChat, R"({"cho\u0069ces":[{"text":"escaped name"}]})"},
      {ApiKind::OpenAiChat, R"({"error":{"message":" quota ","type":"insufficient_quota","code":null}})"},
      {ApiKind::OpenAiChat, R"({"type":"error","message":"plain"})"},
      {ApiKind::OpenAiChat, R"([1,{"choices":[]},"x",true,null,-0.5e+3])"},
      {ApiKind::OpenAiChat, R"("just a string")"},
      {ApiKind::OpenAiResponses, R"({"type":"response.output_text.delta","delta":"t","item_id":"i"})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.reasoning_summary_text.delta","delta":"s"})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.output_item.done","item":{"type":"message","content":[{"type":"output_text","text":"done"}]}})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.content_part.done","part":{"type":"output_text","text":"part"}})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"image_generation_call","result":"QUJD"},{"content":[{"text":"a"},{"content":"b"}]}]}})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}}})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.failed","response":{"status":"failed","error":null},"error":{"code":"server_error"}})"},
      {ApiKind::OpenAiResponses, R"({"type":"error","code":"rate_limit_exceeded","message":"slow down"})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.image_generation_call.partial_image","partial_image_b64":" QUJD ","output_format":"webp"})"},
      {ApiKind::OpenAiResponses, R"({"type":"response.output_item.added","item":{"type":"function_call","name":"f"}})"},
      {ApiKind::OpenAiResponses, R"({"status":"completed","output":[{"output_text":"own"}]})"},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hi"}})"},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}})"},
      {ApiKind::AnthropicMessages, R"({"type":"content_block_start","content_block":{"type":"tool_use","id":"t","input":{}}})"},
      {ApiKind::AnthropicMessages, R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":3}})"},
      {ApiKind::AnthropicMessages, R"({"type":"message","stop_reason":"end_turn","content":[{"type":"text","text":"whole"}]})"},
      {ApiKind::AnthropicMessages, R"({"type":"message_start","message":{"stop_reason":null,"content":[{"type":"tool_use"}]}})"},
      {ApiKind::AnthropicMessages, R"({"type":"message_stop"})"},
  };
  return corpus;
}

void expect_same_analysis(const ResponseAnalysis& scanned, const ResponseAnalysis& parsed) {
  EXPECT_EQ(scanned.summary, parsed.summary);
  EXPECT_EQ(scanned.failure, parsed.failure);
  EXPECT_EQ(scanned.answer, parsed.answer);
  EXPECT_EQ(scanned.answer_error, parsed.answer_error);
}

TEST(EventScan, ReadersGiveWhatTheParsedTreeGives) {
  for (const auto& [api, payload] : event_corpus()) {
    SCOPED_TRACE(payload);
    EventScan scan;
    ASSERT_TRUE(scan.scan(payload));
    json tree = json::parse(payload);
    EXPECT_EQ(stream_event_signals(api, scan.root(), payload), stream_event_signals(api, tree, payload));

    ResponseAnalysisFold scanned(api);
    ResponseAnalysisFold parsed(api);
    scanned.add(scan.root());
    parsed.add(tree);
    expect_same_analysis(scanned.finish(payload), parsed.finish(payload));
  }
  // One fold over all events of a style, as a stream reads them.
  for (ApiKind api : {ApiKind::OpenAiChat, ApiKind::OpenAiResponses, ApiKind::AnthropicMessages}) {
    ResponseAnalysisFold scanned(api);
    ResponseAnalysisFold parsed(api);
    EventScan scan;
    for (const auto& [style, payload] : event_corpus()) {
      if (style != api) continue;
      ASSERT_TRUE(scan.scan(payload));
      scanned.add(scan.root());
      parsed.add(json::parse(payload));
    }
    expect_same_analysis(scanned.finish(""), parsed.finish(""));
  }
}

TEST(EventScan, RefusesWhatIsNotJson) {
  const std::vector<std::string> refused = {
      "",
      "   ",
      "{",
      R"({"a":1,})",
      R"([1,2,])",
      R"({"a" 1})",
      R"({a:1})",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":1.})",
      R"({"a":1e})",
      R"({"a":tru})",
      R"({"a":"\x"})",
      R"({"a":"\u12"})",
      R"({"a":"\udc00"})",
      R"({"a":"\ud800x"})",
      R"({"a":"\ud800\u0041"})",
      std::string("{\"a\":\"tab\there\"}"),
      std::string("{\"a\":\"\xC3\"}"),
      std::string("{\"a\":\"\xED\xA0\x80\"}"),
      R"({"a":1} x)",
      R"({"a":1}{"b":2})",
      R"('single')",
  };
  EventScan scan;
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(scan.scan(text));
    // The full parser refuses it as well, and gives the error text.
    EXPECT_FALSE(json::accept(text));
  }
  // Nesting deeper than the scan follows goes to the full parser, which takes it.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_FALSE(scan.scan(deep));
  EXPECT_TRUE(json::accept(deep));
  // A scan after a refused one starts afresh.
  ASSERT_TRUE(scan.scan(R"( {"type" : "message_stop"} )"));
  EXPECT_EQ(scan.root().member("type").string(), "message_stop");
}

}  // namespace
}  // namespace mirel::provider
