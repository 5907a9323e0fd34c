#include "agent/completion/agent_stream_events.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

class RecordingEmitter : public StreamEventEmitter {
 public:
  explicit RecordingEmitter(bool failing = false) : failing_(failing) {}
  Status emit(std::string_view name, std::string_view payload) override {
    names.emplace_back(name);
    payloads.emplace_back(payload);
    if (failing_) return fail("window closed");
    return {};
  }
  std::vector<std::string> names;
  std::vector<std::string> payloads;

 private:
  bool failing_;
};

AiAgentStreamEvent delta(std::string text) {
  AiAgentStreamEvent event = turn_event("delta", "s1", "m1", "calling_model");
  event.text = std::move(text);
  return event;
}

TEST(AgentStreamEvents, LiveEnvelopeNumbersEveryEventFromZero) {
  auto emitter = std::make_shared<RecordingEmitter>();
  AiTurnEventSink sink(emitter, "stream-7");
  for (int i = 0; i < 3; ++i) push_stream_event(sink, delta("x"));
  ASSERT_EQ(emitter->payloads.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(emitter->names[i], "mirel_ai_stream");
    auto envelope = ::mirel::json::Value::parse(emitter->payloads[i]);
    EXPECT_EQ(envelope["sequence"], i);
    EXPECT_EQ(envelope["streamId"], "stream-7");
    EXPECT_EQ(envelope["event"]["type"], "delta");
  }
  EXPECT_TRUE(emitter->payloads[0].starts_with(R"({"streamId":"stream-7","sequence":0,"event":{"type":"delta","sessionId":"s1","messageId":"m1","turnId":"m1","model":null,)"));
  EXPECT_EQ(sink.emit_attempts(), 3u);
  auto events = log_stream_delivery_summary(std::move(sink));
  EXPECT_EQ(events.size(), 3u);
}

TEST(AgentStreamEvents, AbsentMembersAreNullOrLeftOut) {
  const std::string text = json::encode_compact(delta("hi"));
  for (const char* omitted : {"\"image\"", "\"runtimeHistory\"", "\"pluginTool\"", "\"skillRead\"", "\"report\"",
                              "\"safetyReview\""}) {
    EXPECT_EQ(text.find(omitted), std::string::npos) << omitted;
  }
  EXPECT_NE(text.find(R"("toolResult":null)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("error":null,"status":null})"));
}

TEST(AgentStreamEvents, FailingEmitterIsCountedAndTheTurnGoesOn) {
  auto emitter = std::make_shared<RecordingEmitter>(true);
  AiTurnEventSink sink(emitter, "s");
  push_stream_event(sink, delta("a"));
  push_stream_event(sink, delta("b"));
  EXPECT_EQ(sink.emit_failures(), 2u);
  EXPECT_EQ(log_stream_delivery_summary(std::move(sink)).size(), 2u);
}

TEST(AgentStreamEvents, WithoutStreamIdNothingIsEmitted) {
  auto emitter = std::make_shared<RecordingEmitter>();
  AiTurnEventSink sink(emitter, std::nullopt);
  push_stream_event(sink, delta("a"));
  EXPECT_TRUE(emitter->payloads.empty());
  EXPECT_EQ(sink.emit_attempts(), 0u);
  EXPECT_EQ(log_stream_delivery_summary(std::move(sink)).size(), 1u);
  AiTurnEventSink detached = new_detached_event_sink();
  push_stream_event(detached, delta("b"));
  EXPECT_EQ(detached.events().size(), 1u);
}

}  // namespace
}  // namespace mirel::agent
