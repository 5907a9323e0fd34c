#include "commands/agent_stream/stream_event_emitter.h"

#include <gtest/gtest.h>

#include <array>

#include "core/json/value.h"

namespace mirel::commands {
namespace {

class RecordingSink : public CommandSink {
 public:
  void emit_event(std::string_view event, std::string_view payload, std::string_view target) override {
    events.push_back({std::string(event), std::string(payload), std::string(target)});
  }
  Status send_channel_message(std::uint64_t, std::string_view) override { return {}; }
  std::vector<std::array<std::string, 3>> events;
};

TEST(StreamEventEmitter, TurnEventsReachTheSinkAsMirelAiStream) {
  auto sink = std::make_shared<RecordingSink>();
  agent::AiTurnEventSink turn(command_sink_stream_emitter(sink), "st");
  agent::push_stream_event(turn, agent::turn_event("model_round_start", "s", "m", "calling_model"));
  agent::push_stream_event(turn, agent::turn_event("delta", "s", "m", "calling_model"));
  ASSERT_EQ(sink->events.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sink->events[i][0], "mirel_ai_stream");
    EXPECT_EQ(sink->events[i][2], "");
    EXPECT_EQ(::mirel::json::Value::parse(sink->events[i][1])["sequence"], i);
  }
  EXPECT_EQ(turn.emit_failures(), 0u);
}

}  // namespace
}  // namespace mirel::commands
