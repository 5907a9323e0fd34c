#include "agent/provider/stream_parsing/stream_failures.h"

#include <gtest/gtest.h>

#include "agent/provider/stream_parsing/sse_framing.h"

namespace mirel::provider {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(StreamFailures, UsageOfResponses) {
  auto chat = response_usage_stats(
      ApiKind::OpenAiChat,
      R"(data: {"usage":{"prompt_tokens":100,"completion_tokens":20,"total_tokens":120,"prompt_cache_hit_tokens":60}})"
      "\n\ndata: {\"usage\":{\"prompt_tokens\":0}}\n\n");
  ASSERT_TRUE(chat);
  EXPECT_EQ(*chat, (ProviderTokenCounts{100, 20, 120, 60, 40, std::nullopt, std::nullopt}));
  auto responses = response_usage_stats(
      ApiKind::OpenAiResponses,
      R"(data: {"type":"response.completed","response":{"usage":{"input_tokens":" 100 ","input_tokens_details":{"cached_tokens":30},"output_tokens":4.5}}})");
  EXPECT_EQ(*responses, (ProviderTokenCounts{100, std::nullopt, std::nullopt, 30, 70, std::nullopt, 30}));
  auto anthropic = response_usage_stats(
      ApiKind::AnthropicMessages,
      R"(data: {"type":"message_start","message":{"usage":{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":20}}})"
      "\n\n"
      R"(data: {"type":"message_delta","usage":{"output_tokens":7}})");
  EXPECT_EQ(anthropic->input_tokens, 35u);
  EXPECT_EQ(anthropic->output_tokens, std::nullopt);
  EXPECT_FALSE(response_usage_stats(ApiKind::OpenAiChat, R"(data: {"usage":{"prompt_tokens":-1}})"));
}

TEST(StreamFailures, FailureEventsAndTheirRetries) {
  auto bare = parse_stream_failure_event(ApiKind::OpenAiResponses, R"(data: {"type":"response.failed"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (ProviderStreamFailure{std::string(kGenericStreamFailure), std::string("response.failed"), std::nullopt}));
  EXPECT_EQ(responses_stream_failure_retry_delay(ApiKind::OpenAiResponses, *bare, "", 0, 0, true, seconds(1)), milliseconds(800));
  EXPECT_FALSE(responses_stream_failure_retry_delay(ApiKind::OpenAiResponses, *bare, "", 1, 0, true, seconds(1)));
  EXPECT_FALSE(responses_stream_failure_retry_delay(ApiKind::OpenAiResponses, *bare, "", 0, 0, false, seconds(1)));

  auto incomplete = parse_stream_failure_event(
      ApiKind::OpenAiResponses,
      R"(data: {"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})");
  EXPECT_EQ(incomplete->message,
            "Provider response was incomplete because the available context or output token limit exceeded.");
  EXPECT_EQ(incomplete->error_code, "max_output_tokens");

  auto server = parse_stream_failure_event(ApiKind::OpenAiResponses,
                                           R"(data: {"type":"error","error":{"type":"SERVER_ERROR","message":"m"}})");
  EXPECT_EQ(responses_stream_failure_retry_delay(ApiKind::OpenAiResponses, *server, "", 0, 1, true, seconds(1)),
            milliseconds(1600));
  EXPECT_FALSE(responses_stream_failure_retry_delay(ApiKind::OpenAiChat, *server, "", 0, 0, true, seconds(1)));
  ProviderStreamFailure quota{"You hit Insufficient_Quota", std::string("server_error"), std::nullopt};
  EXPECT_FALSE(responses_stream_failure_retry_delay(ApiKind::OpenAiResponses, quota, "", 0, 0, true, seconds(1)));

  auto merged = parse_stream_failure_event(
      ApiKind::OpenAiChat, "data: {\"error\":{\"type\":\"t\"}}\n\ndata: {\"error\":{\"code\":\"context_length_exceeded\",\"message\":\"too long\"}}\n\n");
  EXPECT_EQ(*merged, (ProviderStreamFailure{"too long", std::string("t"), std::string("context_length_exceeded")}));
  EXPECT_TRUE(provider_error_has_code(R"({"error":{"code":"managed_ai_session_expired"}})", "managed_ai_session_expired"));
  EXPECT_FALSE(provider_error_has_code(R"({"error":{"type":"managed_ai_session_expired"}})", "managed_ai_session_expired"));
}

TEST(StreamFailures, HttpStatusRetrySchedule) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<seconds> retry_after;
    std::uint32_t retries;
    milliseconds elapsed;
    std::optional<milliseconds> delay;
  };
  const std::vector<Case> cases = {
      {503, "", std::nullopt, 0, milliseconds(0), milliseconds(800)},
      {503, "", std::nullopt, 1, milliseconds(0), milliseconds(1600)},
      {503, "", std::nullopt, 2, milliseconds(0), std::nullopt},
      {429, "rate limited", seconds(5), 0, milliseconds(0), milliseconds(5000)},
      {429, "rate limited", seconds(30), 0, milliseconds(0), std::nullopt},
      {503, "", seconds(10), 0, milliseconds(0), milliseconds(10000)},
      {503, "", seconds(11), 0, milliseconds(0), std::nullopt},
      {429, "Quota EXCEEDED", std::nullopt, 0, milliseconds(0), std::nullopt},
      {408, "", std::nullopt, 0, milliseconds(59'200), milliseconds(800)},
      {408, "", std::nullopt, 0, milliseconds(59'201), std::nullopt},
      {400, "", std::nullopt, 0, milliseconds(0), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_status_retry_delay(c.status, c.body, c.retry_after, c.retries, c.elapsed), c.delay)
        << c.status << " " << c.body << " " << c.retries << " " << c.elapsed.count();
  }
}

TEST(StreamFailures, ProcessMemories) {
  reset_long_reasoning_memory();
  AttemptStreamState reset{true, 0, false, false};
  auto now = std::chrono::steady_clock::now();
  std::optional<std::string> session = " s ";
  EXPECT_FALSE(note_long_reasoning_stream_reset(ApiKind::OpenAiChat, session, "u", "m", seconds(119), reset, now));
  EXPECT_EQ(note_long_reasoning_stream_reset(ApiKind::OpenAiChat, session, "u", "m", seconds(120), reset, now), 1);
  EXPECT_EQ(note_long_reasoning_stream_reset(ApiKind::OpenAiChat, session, "u", "m", seconds(120), reset, now), 2);
  EXPECT_EQ(note_long_reasoning_stream_reset(ApiKind::OpenAiChat, session, "u", "m", seconds(120), reset,
                                             now + seconds(1801)),
            1);
  clear_long_reasoning_stream_reset(std::string("s"), "u", "m");
  EXPECT_EQ(note_long_reasoning_stream_reset(ApiKind::OpenAiChat, session, "u", "m", seconds(120), reset, now), 1);
  EXPECT_FALSE(note_long_reasoning_stream_reset(ApiKind::OpenAiResponses, session, "u", "m", seconds(500), reset, now));

  std::string body = R"({"b":1,"prompt_cache_key":"k","a":2})";
  EXPECT_TRUE(body_has_prompt_cache_key(body));
  EXPECT_TRUE(classify_prompt_cache_key_rejection(ApiKind::OpenAiResponses, 400, "Unknown parameter: prompt_cache_key", body));
  EXPECT_FALSE(classify_prompt_cache_key_rejection(ApiKind::OpenAiChat, 400, "prompt_cache_key", body));
  EXPECT_TRUE(strip_prompt_cache_key(body, true));
  EXPECT_EQ(body, R"({"a":2,"b":1})");
  std::string untouched = R"({ "b":1 })";
  EXPECT_FALSE(strip_prompt_cache_key(untouched, true));
  EXPECT_EQ(untouched, R"({ "b":1 })");
  remember_prompt_cache_key_unsupported(" https://h/v1/responses ", "m");
  EXPECT_TRUE(prompt_cache_key_known_unsupported("https://h/v1/responses", " m"));
}

TEST(SseFraming, DrainsCompleteBlocksOnly) {
  StreamEventCounters counters;
  std::string buffer = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n";
  EXPECT_TRUE(std::holds_alternative<BlockContinue>(drain_sse_events(buffer, ApiKind::OpenAiChat, counters)));
  EXPECT_EQ(counters.text_deltas.load(), 0u);
  EXPECT_FALSE(buffer.empty());
  buffer += "\ndata: {\"choices\":[{\"delta\":{\"reasoning_content\":\"r\"}}]}\r\n\r\n"
            ": comment\nevent: x\ndata:\ndata: [DONE]\n\n"
            "{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\ndata: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n\nd";
  EXPECT_TRUE(std::holds_alternative<BlockContinue>(drain_sse_events(buffer, ApiKind::OpenAiChat, counters)));
  EXPECT_EQ(counters.text_deltas.load(), 3u);
  EXPECT_EQ(counters.thinking_deltas.load(), 1u);
  EXPECT_EQ(buffer, "d");

  std::string bad = "data: {\"a\":\"\xff\"}\n\ndata: {}\n\n";
  auto outcome = drain_sse_events(bad, ApiKind::OpenAiChat, counters);
  ASSERT_TRUE(std::holds_alternative<BlockFailure>(outcome));
  EXPECT_EQ(std::get<BlockFailure>(outcome).text.rfind("Provider stream event is not valid UTF-8: ", 0), 0u);
  EXPECT_EQ(bad, "data: {}\n\n");
  std::string malformed = "data: {nope\ndata: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}\n\n";
  auto json_failure = drain_sse_events(malformed, ApiKind::OpenAiChat, counters);
  ASSERT_TRUE(std::holds_alternative<BlockFailure>(json_failure));
  EXPECT_EQ(counters.text_deltas.load(), 3u);
}

TEST(SseFraming, StreamReaderGivesTheWholeBodyReadingForAnySplit) {
  const std::string body =
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\r\n\r\n"
      ": keep-alive\n\n"
      "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"hm\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n"
      "data: {\"error\":{\"message\":\"late\",\"code\":\"x\"}}\n\n"
      "data: [DONE]\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"!\"}}]}";  // last event without its blank line
  const ResponseAnalysis whole = analyze_response(ApiKind::OpenAiChat, body);
  ASSERT_TRUE(whole.answer && whole.failure);
  for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), body.size()}) {
    StreamEventCounters counters;
    SseStreamReader reader(ApiKind::OpenAiChat, counters, nullptr, nullptr);
    std::string received;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      received += body.substr(at, piece);
      ASSERT_TRUE(std::holds_alternative<BlockContinue>(reader.read(received))) << piece;
    }
    ASSERT_TRUE(std::holds_alternative<BlockContinue>(reader.finish(received))) << piece;
    EXPECT_EQ(counters.text_deltas.load(), 3u) << piece;
    EXPECT_EQ(counters.thinking_deltas.load(), 1u) << piece;
    ResponseAnalysis folded = reader.fold().finish(received);
    EXPECT_EQ(folded.summary, whole.summary) << piece;
    EXPECT_EQ(folded.failure, whole.failure) << piece;
    EXPECT_EQ(folded.answer, std::string()) << piece;  // kept only for a live consumer
    EXPECT_EQ(reader.fold().finish(received, false).answer, std::string()) << piece;
  }

  // A consumer that stops the stream: nothing after the stop reaches it, the
  // whole-response readers still see the rest of the body.
  struct StopAtFirstAnswer : StreamConsumer {
    int answers = 0;
    Update update(StreamSignalKind kind, std::string_view text) override {
      if (kind != StreamSignalKind::answer_text) return {};
      ++answers;
      return {std::string(text), true};
    }
  } consumer;
  StreamEventCounters counters;
  std::vector<std::string> pieces;
  SseStreamReader reader(ApiKind::OpenAiChat, counters, &consumer, &pieces);
  EXPECT_TRUE(std::holds_alternative<BlockStop>(reader.read(body)));
  EXPECT_TRUE(std::holds_alternative<BlockStop>(reader.finish(body)));
  EXPECT_EQ(consumer.answers, 1);
  EXPECT_EQ(pieces, std::vector<std::string>{"Hel"});
  ResponseAnalysis folded = reader.fold().finish(body);
  EXPECT_EQ(folded.summary, whole.summary);
  EXPECT_EQ(folded.failure, whole.failure);
  EXPECT_EQ(folded.answer, whole.answer);
}

// Every event boundary ("\n\n" or "\r\n\r\n") split between two reads at every byte position:
// each event is delivered once its boundary is complete, and never merged with the next.
TEST(SseFraming, EveryBoundarySplitAtEveryByteIsSeen) {
  const std::string delta = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}";
  const std::string body = delta + "\r\n\r\n" + delta + "\n\n" + delta + "\r\n\r\n" + delta + "\r\n\r\n";
  // Where each event's boundary ends: the event is due once the received text reaches it.
  std::vector<std::size_t> boundary_ends;
  for (std::size_t at = 0; (at = body.find("data:", at + 1)) != std::string::npos;) boundary_ends.push_back(at);
  boundary_ends.push_back(body.size());
  for (std::size_t split = 0; split <= body.size(); ++split) {
    StreamEventCounters counters;
    SseStreamReader reader(ApiKind::OpenAiChat, counters, nullptr, nullptr);
    const std::string first = body.substr(0, split);
    ASSERT_TRUE(std::holds_alternative<BlockContinue>(reader.read(first))) << split;
    std::size_t due = 0;
    for (std::size_t end : boundary_ends) due += end <= split ? 1 : 0;
    EXPECT_EQ(counters.text_deltas.load(), due) << "after the first read, split at " << split;
    ASSERT_TRUE(std::holds_alternative<BlockContinue>(reader.read(body))) << split;
    EXPECT_EQ(counters.text_deltas.load(), 4u) << "split at " << split;
    ASSERT_TRUE(std::holds_alternative<BlockContinue>(reader.finish(body))) << split;
    EXPECT_EQ(counters.text_deltas.load(), 4u) << "split at " << split;
  }
}

}  // namespace
}  // namespace mirel::provider
