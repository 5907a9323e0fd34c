#include "agent/sessions/run_events/run_events.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

AiAgentStreamEvent event_of(std::string type) {
  AiAgentStreamEvent event;
  event.type = std::move(type);
  return event;
}

TEST(RunEvents, SkippedTypesLeaveGapsInThePositions) {
  AiAgentStreamEvent tool = event_of("tool_start");
  tool.tool_name = "read_file";
  tool.tool_ok = false;
  tool.modified_files = json::Value::array({json::Value{{"path", "a.c"}, {"status", "modified"}}});
  const json::Value records =
      run_events_from_stream_events("terminal-1", 77, {event_of("meta"), event_of("delta"), event_of("delta"), tool});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].dump(), R"({"createdAt":77,"id":"terminal-1-event-0","type":"meta"})") << "no nulls written";
  EXPECT_EQ(records[1].dump(),
            R"({"createdAt":77,"id":"terminal-1-event-3","modifiedFiles":["a.c"],"toolName":"read_file","toolOk":false,"type":"tool_start"})");
}

TEST(RunEvents, ImagesAndRetiredUserMessages) {
  AiAgentStreamEvent image = event_of("image_generated");
  image.image = AiPresentedImage{"i1", "image-x", "cat.png", "image/png", "data:"};
  EXPECT_EQ(generated_image_entries({event_of("image_generated"), image}),
            std::vector<json::Value>{json::Value({{"assetId", "image-x"}, {"id", "i1"}, {"mimeType", "image/png"}, {"name", "cat.png"}})});

  const json::Value session = {{"id", "s"}, {"retiredMessageIds", json::Value::array({"u1", "u2"})}};
  AiAgentStreamEvent prepared = event_of("provider_input_prepared");
  prepared.tool_result = json::Value{{"modelResult", {{"userMessageId", "u2"}}}};
  AiAgentStreamEvent later = prepared;
  later.tool_result = json::Value{{"modelResult", {{"userMessageId", "u1"}}}};
  EXPECT_TRUE(user_message_retired(session, "s", "u1", {}));
  EXPECT_FALSE(user_message_retired(session, " s", "u1", {}));
  EXPECT_TRUE(user_message_retired(session, "s", "u9", {prepared}));
  EXPECT_FALSE(user_message_retired(session, "s", "u9", {event_of("provider_input_prepared"), prepared}))
      << "only the first prepared input counts";
  EXPECT_FALSE(user_message_retired(session, "s", "u9", {}));
}

}  // namespace
}  // namespace mirel::agent
