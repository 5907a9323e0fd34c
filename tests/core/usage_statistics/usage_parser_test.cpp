#include "core/usage_statistics/usage_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel::usage {
namespace {

UsageCounts meter_counts(UsageApiKind kind, const std::string& body) {
  UsageMeter meter(kind);
  parse_usage_payload(meter, body);
  if (!meter.disabled && !meter.buffer.empty()) {
    std::string rest = meter.buffer;
    meter.buffer.clear();
    parse_token_usage(meter, rest);
  }
  return total_input_tokens(meter);
}

using Counts = UsageCounts;
constexpr auto none = std::nullopt;

TEST(UsageParser, EachApiStyleStreamGivesItsCounts) {
  struct Case {
    const char* name;
    UsageApiKind kind;
    std::string body;
    Counts expected;
  };
  const Case cases[] = {
      {"openai chat with cached tokens", UsageApiKind::chat,
       "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\n"
       "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1000,\"completion_tokens\":50,"
       "\"prompt_tokens_details\":{\"cached_tokens\":800}}}\n\ndata: [DONE]\n\n",
       {1000, 50, 200, 800, 0, false}},
      {"deepseek miss agrees", UsageApiKind::chat,
       "data: {\"usage\":{\"prompt_tokens\":1000,\"prompt_cache_hit_tokens\":600,\"prompt_cache_miss_tokens\":400}}\n\n",
       {1000, none, 400, 600, 0, false}},
      {"deepseek miss disagrees", UsageApiKind::chat,
       "data: {\"usage\":{\"prompt_tokens\":1000,\"prompt_cache_hit_tokens\":600,\"prompt_cache_miss_tokens\":300}}\n\n",
       {1000, none, none, 600, 0, false}},
      {"anthropic start then delta", UsageApiKind::anthropic,
       "event: message_start\r\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":10,"
       "\"cache_read_input_tokens\":2000,\"cache_creation_input_tokens\":500,\"output_tokens\":1}}}\r\n\r\n"
       "event: message_delta\ndata: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":120}}\n\n",
       {2510, 120, 10, 2000, 500, false}},
      {"anthropic one-hour cache write", UsageApiKind::anthropic,
       "data: {\"message\":{\"usage\":{\"input_tokens\":1,\"cache_read_input_tokens\":0,\"cache_creation_input_tokens\":"
       "100,\"cache_creation\":{\"ephemeral_1h_input_tokens\":100}}}}\n\n",
       {101, none, 1, 0, 100, true}},
      {"anthropic zero one-hour cache write", UsageApiKind::anthropic,
       "data: {\"usage\":{\"input_tokens\":1,\"cache_read_input_tokens\":0,\"cache_creation_input_tokens\":0,"
       "\"cache_creation\":{\"ephemeral_1h_input_tokens\":0}}}\n\n",
       {1, none, 1, 0, 0, false}},
      {"responses completion with cache write", UsageApiKind::responses,
       "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"usage\":{\"input_tokens\":"
       "40,\"output_tokens\":7,\"input_tokens_details\":{\"cached_tokens\":10,\"cache_write_tokens\":5}}}}\n\n",
       {40, 7, 30, 10, 5, true}},
      {"counts as texts", UsageApiKind::chat, "data: {\"usage\":{\"prompt_tokens\":\"1234\",\"completion_tokens\":\"+12\"}}\n\n",
       {1234, 12, none, none, 0, false}},
      {"non-streamed body read at the end", UsageApiKind::chat,
       "{\"id\":\"x\",\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":6}}", {5, 6, none, none, 0, false}},
      {"comment lines and done skipped", UsageApiKind::chat,
       ": keep-alive\n\ndata: {\"usage\":{\"prompt_tokens\":3}}\n\ndata: [DONE]\n\n", {3, none, none, none, 0, false}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(meter_counts(test.kind, test.body), test.expected) << test.name;
  }
}

TEST(UsageParser, InvalidCountsAndBytesSwitchTheMeterOff) {
  const Counts all_absent{};
  const char* disabling[] = {
      "data: {\"usage\":{\"prompt_tokens\":\"-5\"}}\n\n",
      "data: {\"usage\":{\"prompt_tokens\":\"1.5\"}}\n\n",
      "data: {\"usage\":{\"completion_tokens\":1000000000001}}\n\n",
      "data: {\"usage\":{\"prompt_tokens_details\":{\"cached_tokens\":true}}}\n\n",
      "data: {\"usage\":{\"prompt_tokens\":7}}\n\ndata: {\"x\":\"\xFF\"}\n\n",
  };
  for (const char* body : disabling) EXPECT_EQ(meter_counts(UsageApiKind::chat, body), all_absent) << body;
  // A body above 1 MiB without a separator is dropped.
  std::string large = "{\"usage\":{\"prompt_tokens\":5},\"pad\":\"" + std::string(1'048'577, 'x') + "\"}";
  EXPECT_EQ(meter_counts(UsageApiKind::chat, large), all_absent);
}

TEST(UsageParser, AnEventSplitAcrossChunksIsReadOnceItsSeparatorArrives) {
  UsageMeter meter(UsageApiKind::chat);
  parse_usage_payload(meter, "data: {\"usage\":{\"prompt_tokens\":");
  EXPECT_FALSE(meter.input);
  parse_usage_payload(meter, "9}}\n");
  EXPECT_FALSE(meter.input);
  parse_usage_payload(meter, "\n");
  EXPECT_EQ(meter.input, 9u);
  EXPECT_TRUE(meter.buffer.empty());
}

TEST(UsageParser, TokenValues) {
  EXPECT_EQ(read_token_count(nullptr), none);
  const std::pair<json::Value, std::optional<std::uint64_t>> cases[] = {
      {json::Value(12), 12},          {json::Value(1'000'000'000'000ULL), 1'000'000'000'000ULL},
      {json::Value(1'000'000'000'001ULL), none}, {json::Value(-1), none},
      {json::Value(1.5), none},       {json::Value("+7"), 7},
      {json::Value("+"), none},       {json::Value(""), none},
      {json::Value("-"), none},       {json::Value("99999999999999999999"), none},
      {json::Value(nullptr), none},   {json::Value(true), none},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(read_token_count(&value), expected) << value.dump();
}

TEST(UsageParser, CountsRecordReadsObjectAndArrayForms) {
  auto object = json::decode_text<UsageCounts>("{\"inputTokens\":3,\"extra\":[1],\"unsupportedCacheTtl\":false}");
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(*object, (UsageCounts{3, none, none, none, none, false}));
  auto array = json::decode_text<UsageCounts>("[1,2,null,null,5,true]");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (UsageCounts{1, 2, none, none, 5, true}));
  EXPECT_FALSE(json::decode_text<UsageCounts>("{\"inputTokens\":-1,\"unsupportedCacheTtl\":false}"));
  EXPECT_FALSE(json::decode_text<UsageCounts>("{\"inputTokens\":1}"));
  EXPECT_EQ(json::encode_compact(UsageCounts{1, none, none, none, 0, false}),
            "{\"inputTokens\":1,\"outputTokens\":null,\"uncachedInputTokens\":null,\"cacheReadTokens\":null,"
            "\"cacheWriteTokens\":0,\"unsupportedCacheTtl\":false}");
}

}  // namespace
}  // namespace mirel::usage
