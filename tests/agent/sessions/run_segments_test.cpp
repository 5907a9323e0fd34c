#include "agent/sessions/run_segments.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using testing::J;

std::vector<json::Value> entries(std::string_view text) { return J(text).get<std::vector<json::Value>>(); }

const char* kGuidedHistory = R"([
  {"kind":"e1"},{"kind":"e2"},
  {"kind":"runtimeInstruction","instructionId":"guidance-prior-g1"},
  {"kind":"assistantCheckpoint","checkpointId":"guidance-checkpoint-g1"},
  {"kind":"userGuidance","guidanceId":"g1"},{"kind":"e3"}])";

TEST(RunSegments, LocatesReplyAndGuidanceContinuations) {
  struct Case {
    const char* messages;
    std::vector<RunSegment> segments;  // empty with `conflict` false: no reply
    bool conflict;
  };
  const std::vector<Case> cases = {
      {R"([{"id":"u","role":"user"}])", {}, false},
      {R"([{"id":"m1","role":"assistant"}])", {{0, 0}}, false},
      {R"([{"id":"u","role":"user"},{"id":"m1","role":"assistant"},{"id":"m1:guidance:g1","role":"assistant"}])",
       {{1, 0}, {2, 2}}, false},
      {R"([{"id":"m1","role":"user"}])", {}, true},
      {R"([{"id":"m1:guidance:g1","role":"assistant"},{"id":"m1","role":"assistant"}])", {}, true},
      {R"([{"id":"m1","role":"assistant"},{"id":"m1:guidance:","role":"assistant"}])", {}, true},
      {R"([{"id":"m1","role":"assistant"},{"id":"m1:guidance:g1","role":"user"}])", {}, true},
      {R"([{"id":"m1","role":"assistant"},{"id":"m1:guidance:g9","role":"assistant"}])", {}, true},
  };
  for (const Case& c : cases) {
    auto located = locate_run_segments(J(c.messages), "m1", entries(kGuidedHistory));
    if (c.conflict) {
      ASSERT_FALSE(located.ok()) << c.messages;
      EXPECT_EQ(located.error().message, runtime_segment_conflict_error());
    } else {
      ASSERT_TRUE(located.ok()) << c.messages << located.error().message;
      EXPECT_EQ(*located, c.segments) << c.messages;
    }
  }
}

TEST(RunSegments, AssignedSlicesGatherBackUnchanged) {
  json::Value messages = J(R"([{"id":"m1","role":"assistant"},{"id":"m1:guidance:g1","role":"assistant"}])");
  auto last = assign_run_segment_histories(messages, "m1", entries(kGuidedHistory));
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, "m1:guidance:g1");
  EXPECT_EQ(messages[0]["runtimeHistory"], J(R"([{"kind":"e1"},{"kind":"e2"}])"));
  EXPECT_EQ(messages[1]["runtimeHistory"].size(), 4u);
  EXPECT_EQ(collect_turn_runtime_history(messages, "m1"), entries(kGuidedHistory));
  auto segments = locate_run_segments(messages, "m1", entries(kGuidedHistory));
  ASSERT_TRUE(segments.ok());
  EXPECT_EQ(collect_run_segments(*segments, messages), entries(kGuidedHistory));
  EXPECT_EQ(first_segment_message_id(messages, *segments), "m1");
}

TEST(RunSegments, TurnEntriesMergeAsTheLongerPrefix) {
  struct Case {
    const char* stored;
    const char* turn;
    const char* merged;  // null: conflict
  };
  const std::vector<Case> cases = {
      {R"([{"kind":"e1"},{"kind":"e2"}])", R"([{"kind":"e1"},{"kind":"e2"},{"kind":"e3"}])",
       R"([{"kind":"e1"},{"kind":"e2"},{"kind":"e3"}])"},
      {R"([{"kind":"e1"},{"kind":"e2"},{"kind":"e3"}])", R"([{"kind":"e1"},{"kind":"e2"}])",
       R"([{"kind":"e1"},{"kind":"e2"},{"kind":"e3"}])"},
      {R"([{"kind":"e1"},{"kind":"e4"}])", R"([{"kind":"e1"},{"kind":"e2"}])", nullptr},
  };
  for (const Case& c : cases) {
    json::Value messages = json::Value::array();
    messages.push_back({{"id", "m1"}, {"role", "assistant"}, {"runtimeHistory", J(c.stored)}});
    auto merged = merge_turn_runtime_into_segments(messages, "m1", entries(c.turn));
    if (c.merged == nullptr) {
      EXPECT_FALSE(merged.ok());
    } else {
      ASSERT_TRUE(merged.ok()) << merged.error().message;
      EXPECT_EQ(messages[0]["runtimeHistory"], J(c.merged));
    }
  }
  json::Value empty = json::Value::array();
  ASSERT_TRUE(merge_turn_runtime_into_segments(empty, "m2", entries(R"([{"kind":"e1"}])")).ok());
  EXPECT_EQ(empty, J(R"([{"id":"m2","role":"assistant","content":"","createdAt":0,"status":"streaming",
                          "runtimeHistory":[{"kind":"e1"}]}])"));
}

TEST(RunSegments, EqualParsedEntriesCountAsAPrefix) {
  // The alias spelling of a key reads as the same entry; an entry that does not parse equals only itself.
  const auto spelled = entries(R"([{"kind":"userGuidance","guidanceId":"g","content":"x"}])");
  const auto aliased = entries(R"([{"kind":"userGuidance","guidance_id":"g","content":"x"}])");
  EXPECT_TRUE(runtime_entries_are_prefix(spelled, aliased));
  EXPECT_FALSE(runtime_entries_are_prefix(entries(R"([{"kind":"nope","a":1}])"), entries(R"([{"kind":"nope","a":2}])")));
  EXPECT_TRUE(runtime_entries_are_prefix(entries(R"([{"kind":"nope","a":1}])"), entries(R"([{"kind":"nope","a":1}])")));
}

}  // namespace
}  // namespace mirel::agent
