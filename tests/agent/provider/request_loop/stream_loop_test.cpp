#include "agent/provider/request_loop/stream_loop.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/diagnostic_log/diagnostic_log.h"
#include "support/sse_peer.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using std::chrono::milliseconds;
using testing::SsePeer;

json chat_answer(const std::string& text, bool crlf = false) {
  return {{"style", "openai_chat"}, {"crlf", crlf}, {"done", true},
          {"events", {{{"text", text.substr(0, 2)}}, {{"text", text.substr(2)}}, {{"finish", "stop"}},
                      {{"usage", {{"prompt_tokens", 5}, {"completion_tokens", 2}}}}}}};
}

json status(int code, std::string body = "{}", json headers = json::object()) {
  return {{"status", code}, {"body", body}, {"headers", headers}};
}

struct Harness {
  std::vector<milliseconds> waits;
  LoopEnvironment environment;
  Harness(milliseconds read_timeout = milliseconds(300'000)) {
    environment.wait = [this](milliseconds delay, const std::function<bool()>& stop) {
      waits.push_back(delay);
      return !stop();
    };
    http::ClientOptions options;
    options.read_timeout = read_timeout;
    environment.client = *http::Client::create(options);
  }
};

ProviderRequestLoopInput input_for(const SsePeer& peer, ApiKind api, std::string path) {
  ProviderRequestLoopInput input;
  input.body = R"({"model":"m","stream":true})";
  input.model = "m";
  input.endpoint_url = peer.origin() + "/v1" + path;
  input.api_key = "sk-test";
  input.session_id = "s1";
  input.api = api;
  return input;
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(StreamLoop, RetriesServerErrorsOnScheduleThenAnswers) {
  SsePeer peer(json{{"responses", {status(503), status(503), chat_answer("Hello")}}});
  Harness harness;
  auto response = provider_request_loop(input_for(peer, ApiKind::OpenAiChat, "/chat/completions"), harness.environment);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_NE(response->body.find("[DONE]"), std::string::npos);
  EXPECT_EQ(harness.waits, (std::vector<milliseconds>{milliseconds(800), milliseconds(1600)}));
  json requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer sk-test");
  EXPECT_EQ(requests[0]["headers"]["accept"], "text/event-stream");

  SsePeer always(json{{"responses", {status(503, "busy")}}});
  Harness again;
  auto last = provider_request_loop(input_for(always, ApiKind::OpenAiChat, "/chat/completions"), again.environment);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->status, 503);
  EXPECT_EQ(last->body, "busy");
  EXPECT_EQ(always.requests().size(), 3u);
}

TEST(StreamLoop, HonoursRetryAfterAndReturnsUnretriedStatuses) {
  SsePeer peer(json{{"responses",
                     {status(429, "slow down", {{"Retry-After", "5"}}), status(429, "slow down", {{"Retry-After", "30"}}),
                      status(400, R"({"error":{"code":"context_length_exceeded","message":"too long"}})")}}});
  Harness harness;
  auto response = provider_request_loop(input_for(peer, ApiKind::OpenAiChat, "/chat/completions"), harness.environment);
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->status, 429);
  EXPECT_EQ(harness.waits, (std::vector<milliseconds>{milliseconds(5000)}));
  auto overflow = provider_request_loop(input_for(peer, ApiKind::OpenAiChat, "/chat/completions"), harness.environment);
  ASSERT_TRUE(overflow.ok());
  EXPECT_EQ(overflow->status, 400);
  EXPECT_NE(overflow->body.find("context_length_exceeded"), std::string::npos);
  EXPECT_EQ(peer.requests().size(), 3u);
}

TEST(StreamLoop, StreamFailuresAreRetriedOnlyBeforeVisibleOutput) {
  json cut_early = {{"style", "openai_chat"}, {"events", {{{"raw", ": keep-alive\n\n"}}, {{"disconnect", true}}}}};
  json cut_late = {{"style", "openai_chat"}, {"events", {{{"text", "partial"}}, {{"disconnect", true}}}}};
  SsePeer peer(json{{"responses", {cut_early, chat_answer("Hello"), cut_late}}});
  Harness harness;
  auto healed = provider_request_loop(input_for(peer, ApiKind::OpenAiChat, "/chat/completions"), harness.environment);
  ASSERT_TRUE(healed.ok()) << healed.error().message;
  EXPECT_EQ(harness.waits.size(), 1u);
  auto broken = provider_request_loop(input_for(peer, ApiKind::OpenAiChat, "/chat/completions"), harness.environment);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(starts_with(broken.error().message,
                          "Provider response stream was interrupted. Check your network or proxy, then retry."));
  EXPECT_EQ(peer.requests().size(), 3u);

  json anthropic_cut = {{"style", "anthropic_messages"}, {"events", {{{"disconnect", true}}}}};
  SsePeer anthropic(json{{"responses", {anthropic_cut}}});
  auto never = provider_request_loop(input_for(anthropic, ApiKind::AnthropicMessages, "/messages"), harness.environment);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(anthropic.requests().size(), 1u);
  EXPECT_EQ(anthropic.requests()[0]["headers"]["x-api-key"], "sk-test");
  EXPECT_EQ(anthropic.requests()[0]["headers"]["anthropic-version"], "2023-06-01");
}

TEST(StreamLoop, BadStreamsBecomeClassifiedFailures) {
  struct Case {
    json entry;
    std::string prefix;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {{{"style", "openai_chat"}, {"events", {{{"raw", "data: {not json\n\n"}}}}},
       "Provider stream event is not valid JSON: ", 1},
      {{{"style", "openai_chat"}, {"events", {{{"text", "no end"}}}}},
       "Provider response ended without a confirmed completion.", 1},
      {{{"style", "openai_chat"}, {"events", {{{"text", "x"}}, {{"finish", "length"}}}}},
       "Provider response did not finish normally (reason=length).", 1},
      {{{"style", "openai_chat"}, {"events", {{{"finish", "tool_calls"}}}}},
       "Provider ended with a tool-call reason but no native call.", 1},
      {{{"style", "openai_chat"}, {"events", {{{"error", {{"code", "context_length_exceeded"}, {"message", "too long"}}}}}}},
       "Provider stream error [context_length_exceeded]: too long", 1},
      {{{"style", "openai_chat"}, {"events", {{{"stall_ms", 2000}}}}},
       "Provider connection timed out. Check your network or proxy, then retry.", 3},
  };
  for (const Case& c : cases) {
    SsePeer peer(json{{"responses", {c.entry}}});
    Harness harness(milliseconds(200));
    auto result = provider_request_loop(input_for(peer, ApiKind::OpenAiChat, "/chat/completions"), harness.environment);
    ASSERT_FALSE(result.ok()) << c.entry.dump();
    EXPECT_TRUE(starts_with(result.error().message, c.prefix)) << result.error().message;
    // Every failure shown to the user ends with exactly one pointer to the debug log.
    const auto hint_at = result.error().message.find("\nDebug log: ");
    ASSERT_NE(hint_at, std::string::npos) << result.error().message;
    EXPECT_EQ(result.error().message, append_debug_log_hint(result.error().message.substr(0, hint_at)));
    EXPECT_EQ(peer.requests().size(), c.requests) << c.entry.dump();
  }
}

TEST(StreamLoop, ResponsesStreamErrorsAndRejectedPromptCacheKeys) {
  json failed = {{"style", "openai_responses"}, {"events", {{{"error", {{"type", "server_error"}, {"message", "oops"}}}}}}};
  json answer = {{"style", "openai_responses"}, {"events", {{{"text", "ok"}}, {{"finish", "completed"}}}}};
  SsePeer peer(json{{"responses",
                     {status(400, R"({"error":{"message":"Unsupported parameter: prompt_cache_key"}})"), failed, answer}}});
  Harness harness;
  ProviderRequestLoopInput input = input_for(peer, ApiKind::OpenAiResponses, "/responses");
  input.body = R"({"model":"m","prompt_cache_key":"k","stream":true})";
  input.model = "cache-test-model";
  auto response = provider_request_loop(input, harness.environment);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(harness.waits, (std::vector<milliseconds>{milliseconds(800)}));
  json requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0]["body"].get<std::string>().find("prompt_cache_key"), std::string::npos);
  EXPECT_EQ(requests[1]["body"].get<std::string>().find("prompt_cache_key"), std::string::npos);
}

class RecordingConsumer : public StreamConsumer {
 public:
  std::vector<std::pair<StreamSignalKind, std::string>> seen;
  std::size_t stop_after_answers = 0;
  Update update(StreamSignalKind kind, std::string_view text) override {
    seen.emplace_back(kind, std::string(text));
    if (kind != StreamSignalKind::answer_text) return {};
    ++answers_;
    return {std::string(text), stop_after_answers != 0 && answers_ >= stop_after_answers};
  }

 private:
  std::size_t answers_ = 0;
};

TEST(StreamLoop, MainCallFeedsTheConsumerAndHandsOverRetryRecords) {
  json thinking = {{"style", "anthropic_messages"}, {"crlf", true}, {"split_bytes", 7},
                   {"events", {{{"thinking", "plan"}}, {{"text", "Hi "}}, {{"text", "there"}}, {{"finish", "end_turn"}}}}};
  SsePeer peer(json{{"responses", {status(502), thinking}}});
  Harness harness;
  RecordingConsumer consumer;
  ProviderRequestLoopInput input = input_for(peer, ApiKind::AnthropicMessages, "/messages");
  input.consumer = &consumer;
  auto response = provider_request_loop(input, harness.environment);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->answer_pieces, (std::vector<std::string>{"Hi ", "there"}));
  ASSERT_GE(consumer.seen.size(), 4u);
  EXPECT_EQ(consumer.seen[0].first, StreamSignalKind::provider_retry);
  EXPECT_EQ(consumer.seen[0].second,
            R"({"apiKind":"anthropic_messages","model":"m","reason":"http_status","failedAttempt":1,"nextAttempt":2,"maxAttempts":3,"delayMs":800,"httpStatus":502})");
  EXPECT_EQ(consumer.seen[1], (std::pair<StreamSignalKind, std::string>{StreamSignalKind::reasoning_text, "plan"}));

  // The consumer ends reading at a local boundary: no unconfirmed-end failure.
  json long_answer = {{"style", "openai_chat"}, {"events", {{{"text", "a"}}, {{"text", "b"}}, {{"stall_ms", 3000}}}}};
  SsePeer stopper(json{{"responses", {long_answer}}});
  RecordingConsumer stop_consumer;
  stop_consumer.stop_after_answers = 2;
  ProviderRequestLoopInput stop_input = input_for(stopper, ApiKind::OpenAiChat, "/chat/completions");
  stop_input.consumer = &stop_consumer;
  auto stopped = provider_request_loop(stop_input, harness.environment);
  ASSERT_TRUE(stopped.ok()) << stopped.error().message;
  EXPECT_EQ(stopped->answer_pieces, (std::vector<std::string>{"a", "b"}));
}

// Raises its flag at the first answer text, while the peer then stalls.
class FirstAnswerFlag : public StreamConsumer {
 public:
  std::atomic<bool> seen{false};
  Update update(StreamSignalKind kind, std::string_view text) override {
    if (kind == StreamSignalKind::answer_text) seen = true;
    return {std::string(text), false};
  }
};

TEST(StreamLoop, CancellationAndDeadlineEndTheRun) {
  json stall = {{"style", "openai_chat"}, {"events", {{{"text", "a"}}, {{"stall_ms", 5000}}}}};
  SsePeer peer(json{{"responses", {stall, stall}}});
  LoopEnvironment environment;
  environment.client = *http::Client::create({});
  FirstAnswerFlag cancelling;
  ProviderRequestLoopInput input = input_for(peer, ApiKind::OpenAiChat, "/chat/completions");
  input.consumer = &cancelling;
  input.cancelled = [&] { return cancelling.seen.load(); };
  auto start = std::chrono::steady_clock::now();
  auto result = provider_request_loop(input, environment);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "AI generation cancelled");
  EXPECT_EQ(result.error().code, kCancelledCode);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));  // the stall was cut short

  // The deadline passes on the loop's clock once the first answer arrived.
  FirstAnswerFlag timing;
  const auto deadline = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  environment.now = [&] { return timing.seen.load() ? deadline : deadline - std::chrono::minutes(1); };
  ProviderRequestLoopInput timed = input_for(peer, ApiKind::OpenAiChat, "/chat/completions");
  timed.consumer = &timing;
  timed.deadline = deadline;
  auto late = provider_request_loop(timed, environment);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, kDeadlineCode);
}

}  // namespace
}  // namespace mirel::provider
