#include "agent/completion/provider_call.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/runtime/generation_registry.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "support/logged_lines.h"
#include "support/sse_peer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;
using testing::SsePeer;

struct Style {
  ApiKind api;
  const char* name;
};
constexpr Style kStyles[] = {{ApiKind::OpenAiChat, "openai_chat"},
                             {ApiKind::OpenAiResponses, "openai_responses"},
                             {ApiKind::AnthropicMessages, "anthropic_messages"}};

json usage_of(ApiKind api) {
  if (api == ApiKind::OpenAiChat) return {{"prompt_tokens", 120}, {"completion_tokens", 8}, {"total_tokens", 128}};
  return {{"input_tokens", 120}, {"output_tokens", 8}};
}

const char* finish_of(ApiKind api) { return api == ApiKind::AnthropicMessages ? "end_turn" : "stop"; }

json stream(const Style& style, json events) {
  return {{"style", style.name}, {"done", style.api == ApiKind::OpenAiChat}, {"events", std::move(events)}};
}

class RecordingEmitter : public StreamEventEmitter {
 public:
  Status emit(std::string_view, std::string_view payload) override {
    envelopes.push_back(json::parse(payload));
    return {};
  }
  std::vector<json> envelopes;
};

struct Call {
  ProviderCallInput input;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  AiTurnEventSink sink{emitter, "stream-1"};

  Call(const SsePeer& peer, ApiKind api) {
    input.provider.api_kind = api;
    input.provider.base_url = peer.origin() + "/v1";
    input.provider.model = "m";
    input.provider.api_key = "sk-test";
    input.user_text = "hello";
    input.conversation.user_text = input.user_text;
    input.sink = &sink;
    input.session_id = "s1";
    input.message_id = "msg";
    input.services.loop.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
    input.services.loop.client = *http::Client::create({});
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& event : sink.events()) out.push_back(event.type);
    return out;
  }
};

TEST(ProviderCall, StreamsThinkingAnswerAndUsageInEachStyle) {
  for (const Style& style : kStyles) {
    SsePeer peer(json{{"responses", {stream(style, {{{"thinking", "plan"}}, {{"text", "Hello there"}},
                                                    {{"usage", usage_of(style.api)}}, {{"finish", finish_of(style.api)}}})}}});
    Call call(peer, style.api);
    auto outcome = run_provider_call(call.input);
    ASSERT_TRUE(outcome.ok()) << style.name << ": " << outcome.error().message;
    EXPECT_EQ(outcome->answer_chunks, std::vector<std::string>{"Hello there"}) << style.name;
    EXPECT_TRUE(outcome->answer_delivered);
    EXPECT_TRUE(outcome->thinking_delivered);
    EXPECT_EQ(call.types(), (std::vector<std::string>{"model_round_start", "thinking_delta", "delta", "meta"})) << style.name;
    const auto& meta = call.sink.events().back();
    ASSERT_TRUE(meta.input_token_stats);
    EXPECT_EQ(meta.input_token_stats->request_round_id, "msg:1");
    EXPECT_EQ(meta.input_token_stats->input_tokens, 120u);
    EXPECT_GE(meta.input_token_stats->provider_duration_ms.value_or(0), 1u);
    ASSERT_EQ(call.emitter->envelopes.size(), call.sink.events().size());
    for (std::size_t i = 0; i < call.emitter->envelopes.size(); ++i) {
      EXPECT_EQ(call.emitter->envelopes[i]["sequence"], i);
      EXPECT_EQ(call.emitter->envelopes[i]["streamId"], "stream-1");
    }
    // The prepared-input record goes out once per turn.
    if (style.api == ApiKind::OpenAiChat) {
      PendingProviderInput pending;
      pending.user_message_id = "u1";
      pending.prepared_user_message = AiConversationHistoryMessage{};
      pending.prepared_user_message->role = "user";
      pending.prepared_user_message->content = "hello";
      call.input.pending_input = pending;
    }
    // The second round of the turn builds on the first one's usage.
    auto second = run_provider_call(call.input);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(call.sink.events().back().input_token_stats->request_round_id, "msg:2");
    EXPECT_EQ(call.sink.events().back().input_token_stats->prefix_reused, true) << style.name;
    if (style.api == ApiKind::OpenAiChat) {
      ASSERT_TRUE(run_provider_call(call.input).ok());
      std::size_t prepared = 0;
      for (const auto& event : call.sink.events()) prepared += event.type == "provider_input_prepared";
      EXPECT_EQ(prepared, 1u);
    }
  }
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  EXPECT_FALSE(testing::profile_lines_with("AI model input budget session=s1 message=msg").empty());
  EXPECT_FALSE(testing::profile_lines_with("AI provider usage session=s1 message=msg").empty());
  // The second round offered the same tools: the probe wrote nothing for it.
  EXPECT_EQ(testing::profile_lines_with("AI tool definition probe session=s1 message=msg requestKind=main_trajectory "
                                        "requestRound=msg:1").size(), 3u);
  EXPECT_TRUE(testing::profile_lines_with("AI tool definition probe session=s1 message=msg requestKind=main_trajectory "
                                          "requestRound=msg:2").empty());
}

TEST(ProviderCall, ToolMarkupNeverReachesTheAnswer) {
  const Style style = kStyles[0];
  SsePeer peer(json{{"responses", {stream(style, {{{"text", "<think>why</think>Sure.\n<||DSML||invoke name=\"x\">"}},
                                                  {{"text", "\nhidden"}}, {{"finish", "stop"}}})}}});
  Call call(peer, style.api);
  auto outcome = run_provider_call(call.input);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  std::string delivered;
  for (const auto& event : call.sink.events())
    if (event.type == "delta") delivered += *event.text;
  EXPECT_EQ(delivered, "Sure.\n");
}

TEST(ProviderCall, ReasoningOnlyIsSentOnceMore) {
  const Style style = kStyles[0];
  SsePeer peer(json{{"responses", {stream(style, {{{"thinking", "only thoughts"}}, {{"finish", "stop"}}})}}});
  Call call(peer, style.api);
  auto outcome = run_provider_call(call.input);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().message.find("\nDebug log: "), std::string::npos) << outcome.error().message;
  const json requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"], requests[1]["body"]);
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  const auto warned = testing::profile_lines_with("retrying the identical request once session=s1 message=msg");
  const auto errored = testing::profile_lines_with("AI provider identical retry also returned reasoning without assistant output");
  ASSERT_FALSE(warned.empty());
  ASSERT_FALSE(errored.empty());
  EXPECT_NE(warned.back().find("[WARN] "), std::string::npos) << warned.back();
  EXPECT_NE(errored.back().find("[ERROR] "), std::string::npos) << errored.back();
}

TEST(ProviderCall, CancelledMidStreamKeepsThePartialAnswer) {
  const Style style = kStyles[0];
  SsePeer peer(json{{"responses", {stream(style, {{{"text", "Partial answer"}}, {{"stall_ms", 3000}},
                                                  {{"text", " never"}}, {{"finish", "stop"}}})}}});
  Call call(peer, style.api);
  auto& registry = GenerationRegistry::shared();
  auto first = registry.register_generation("cancel-session", "/ws");
  ASSERT_TRUE(first.ok());
  call.input.cancellation = (*first)->token;
  std::thread second_turn([&] {
    // The second turn of the session arrives while the first one streams.
    while (call.emitter->envelopes.size() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto second = registry.register_generation("cancel-session", "/ws");
    ASSERT_TRUE(second.ok());
    registry.unregister_generation("cancel-session", *second);
  });
  auto outcome = run_provider_call(call.input);
  second_turn.join();
  registry.unregister_generation("cancel-session", *first);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "AI generation cancelled");
  const auto& last = call.sink.events().back();
  EXPECT_EQ(last.type, "runtime_history");
  ASSERT_TRUE(last.runtime_history);
  EXPECT_EQ((*last.runtime_history)["checkpointId"], "interrupted-assistant-msg");
  EXPECT_EQ((*last.runtime_history)["interruptionReason"], "user_cancel");
  EXPECT_EQ((*last.runtime_history)["content"], "Partial answer");
}

TEST(ProviderCall, ErrorsOfTheCall) {
  const Style style = kStyles[0];
  json failure = {{"status", 400}, {"body", "bad key sk-test " + std::string(3000, 'x')}};
  SsePeer peer(json{{"responses", json::array({failure})}});
  Call call(peer, style.api);
  auto outcome = run_provider_call(call.input);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().message.starts_with("Provider returned HTTP 400\nUpstream response: bad key [redacted] xxx"));
  EXPECT_EQ(outcome.error().message.find("sk-test"), std::string::npos);

  SsePeer tools(json{{"responses", {stream(style, {{{"tool_call", {{"name", "read_file"}, {"arguments", "{}"}}}},
                                                   {{"finish", "tool_calls"}}})}}});
  Call unregistered(tools, style.api);
  outcome = run_provider_call(unregistered.input);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message,
            "Provider returned a provider-native tool call when no tools were registered for this request");

  // A tampered frozen projection: nothing is sent.
  AiConversationHistoryMessage message;
  message.role = "user";
  AiRuntimeHistoryEntry::WorkspaceToolResult result;
  result.tool_call_id = "c1";
  result.output = json{{"toolResults", json::array({{{"id", "c1"}, {"name", "n"}, {"ok", true}, {"v", 1}}})}};
  result.model_projection = {true, json{{"version", 2}, {"text", R"({"id":"c1","name":"n","ok":true,"v":2})"},
                                        {"sha256", "0"}}};
  message.runtime = AiRuntimeHistoryEntry(result);
  std::vector<AiConversationHistoryMessage> history{message};
  SsePeer quiet(json{{"responses", {stream(style, {{{"text", "x"}}})}}});
  Call tampered(quiet, style.api);
  tampered.input.conversation.history = history;
  outcome = run_provider_call(tampered.input);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "Stored tool result projection version/hash mismatch");
  EXPECT_TRUE(quiet.requests().empty());
}

TEST(ProviderCall, OnlyPartialPreviewsSaveTheLastPreview) {
  const Style style = kStyles[1];
  auto partial = [](const char* data) {
    return json{{"data", {{"type", "response.image_generation_call.partial_image"}, {"item_id", "ig_1"},
                          {"partial_image_b64", data}, {"output_format", "png"}}}};
  };
  SsePeer peer(json{{"responses", {stream(style, {{{"text", "Here is the board."}}, partial("AAAA"), partial("BBBB"),
                                                  {{"finish", "stop"}}})}}});
  Call call(peer, style.api);
  call.input.provider.supports_image_generation = true;
  call.input.image_generation_allowed = true;
  std::vector<std::pair<std::string, std::string>> saved;
  call.input.services.save_generated_image = [&saved](const GeneratedImageSaveRequest& request)
      -> Result<GeneratedImageAsset> {
    saved.emplace_back(std::string(request.name), std::string(request.base64));
    GeneratedImageAsset asset;
    asset.call_id = std::string(request.call_id);
    asset.image.asset_id = "asset-1";
    asset.image.name = std::string(request.name);
    return asset;
  };
  auto outcome = run_provider_call(call.input);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].first, "generated-image-partial.png");
  EXPECT_EQ(saved[0].second, "BBBB");
  ASSERT_EQ(outcome->generated_images.size(), 1u);
  bool preview_event = false;
  for (const auto& event : call.sink.events())
    preview_event = preview_event || (event.type == "image_generation_progress" && event.status == "partial_image");
  EXPECT_TRUE(preview_event);

  // Every preview refused: the call fails with the count of payloads.
  SsePeer again(json{{"responses", {stream(style, {partial("AAAA"), {{"finish", "stop"}}})}}});
  Call refused(again, style.api);
  refused.input.provider.supports_image_generation = true;
  refused.input.image_generation_allowed = true;
  refused.input.services.save_generated_image = [](const GeneratedImageSaveRequest&) -> Result<GeneratedImageAsset> {
    return fail("not an image");
  };
  outcome = run_provider_call(refused.input);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message,
            "Provider completed image generation, but none of the 1 received image payloads could be saved as a "
            "valid PNG, JPEG, or WebP image");
}

TEST(ProviderCall, UsageLineAndCompactionEvent) {
  AiInputTokenStats stats;
  stats.input_tokens = 900;
  stats.cache_hit_tokens = 1500;
  stats.cache_miss_tokens = 0;
  stats.prefix_reused = true;
  stats.budget_baseline_input_tokens = 1000;
  const std::string line = provider_usage_line("s", "m", stats);
  EXPECT_NE(line.find(" requestKind=main_trajectory requestRound=unknown providerDurationMs=0 inputTokens=900"), std::string::npos);
  EXPECT_NE(line.find(" cacheHitRatio=1.0000 reusablePrefixTokens=1000 reusablePrefixCacheHitTokens=1000 "
                      "reusablePrefixCacheHitRatio=1.0000 newInputTokens=0 prefixReused=true prefixChangeReason=none"),
            std::string::npos) << line;
  stats.cache_hit_tokens.reset();
  EXPECT_NE(provider_usage_line("s", "m", stats).find("cacheHitTokens=unavailable cacheMissTokens=0 cacheHitRatio=unavailable "
                                                      "reusablePrefixTokens=unavailable"),
            std::string::npos);

  const auto started = context_compaction_progress_event("context_compaction_started", "s", "m", 1, "start",
                                                         std::nullopt, std::nullopt, json::object());
  EXPECT_EQ(started.text, "Context compaction started: threshold.");
  EXPECT_EQ(started.tool_call_id, "context-compaction-m-threshold");
  EXPECT_EQ(started.tool_name, "context_compaction");
  EXPECT_FALSE(started.tool_ok);
}

}  // namespace
}  // namespace mirel::agent
