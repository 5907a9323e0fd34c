#include "agent/sessions/store/workspace_merge.h"

#include <gtest/gtest.h>

#include "agent/sessions/store/session_version_merge.h"
#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using testing::J;

json::Value merged(std::vector<const char*> documents) {
  std::vector<json::Value> values;
  for (const char* text : documents) values.push_back(J(text));
  auto result = apply_session_tombstones("/w", std::move(values));
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result.ok() ? *result : json::Value();
}

TEST(WorkspaceMerge, TombstonesWinAndEmptySessionsGo) {
  EXPECT_EQ(*apply_session_tombstones("/w", {}),
            J(R"({"version":1,"workspaceKey":"/w","activeSessionId":"","sessions":[],"runs":[],"deletedSessions":[],"updatedAt":0})"));
  const json::Value result = merged({
      R"({"updatedAt":10,"activeSessionId":"gone","sessions":[{"id":"gone","updatedAt":1,"messages":[{"id":"m"}]}],
          "runs":[{"id":"r","sessionId":"gone"}],"deletedSessions":[{"id":"gone","deletedAt":5,"from":"old"}]})",
      R"({"updatedAt":20,"extra":true,"activeSessionId":"gone","sessions":[
          {"id":"gone","updatedAt":99,"messages":[{"id":"m2"}]},{"id":"keep","messages":[{"id":"k"}]},
          {"id":"empty","messages":[]},{"id":"ran","messages":[]}],
          "runs":[{"id":"r2","sessionId":"ran"}],"deletedSessions":[{"id":"gone","deletedAt":5,"from":"new"}]})",
  });
  EXPECT_EQ(result["extra"], true) << "other keys of the newest document stay";
  EXPECT_EQ(result["updatedAt"], 20);
  EXPECT_EQ(result["workspaceKey"], "/w");
  EXPECT_EQ(result["sessions"], J(R"([{"id":"keep","messages":[{"id":"k"}]},{"id":"ran","messages":[]}])"));
  EXPECT_EQ(result["runs"], J(R"([{"id":"r2","sessionId":"ran"}])"));
  EXPECT_EQ(result["deletedSessions"], J(R"([{"id":"gone","deletedAt":5,"from":"new"}])"));
  EXPECT_EQ(result["activeSessionId"], "keep");
  auto array_base = apply_session_tombstones("/w", {J("[]"), J(R"({"updatedAt":1})")});
  EXPECT_TRUE(array_base.ok()) << "an array counts as time 0 and sorts after a newer object";
  auto refused = apply_session_tombstones("/w", {J(R"({"updatedAt":0})"), J("[]")});
  EXPECT_TRUE(refused.ok());
  auto newest_array = apply_session_tombstones("/w", {J("[]")});
  ASSERT_FALSE(newest_array.ok());
  EXPECT_EQ(newest_array.error().message, "AI session file must contain a JSON object");
}

TEST(WorkspaceMerge, RunsAndMessagesKeepTheMostFinishedVersion) {
  struct Case {
    const char* existing;
    const char* incoming;
    const char* expected;
  };
  const std::vector<Case> runs = {
      {R"({"id":"r","sessionId":"s","status":"streaming","updatedAt":9})", R"({"id":"r","sessionId":"s","a":1})",
       R"({"id":"r","sessionId":"s","a":1,"status":"streaming","updatedAt":9})"},
      {R"({"id":"r","sessionId":"s","terminalCheckpointId":"t","updatedAt":1})",
       R"({"id":"r","sessionId":"s","phase":"completed","updatedAt":50})",
       R"({"id":"r","sessionId":"s","terminalCheckpointId":"t","updatedAt":1,"phase":"completed"})"},
      {R"({"id":"r","sessionId":"s","status":"done","updatedAt":5})", R"({"id":"r","sessionId":"s","status":"error","updatedAt":5})",
       R"({"id":"r","sessionId":"s","status":"done","updatedAt":5})"},
  };
  for (const Case& c : runs) {
    const json::Value document = {{"sessions", json::Value::array({J(R"({"id":"s","messages":[{"id":"m"}]})")})},
                                  {"runs", json::Value::array({J(c.existing), J(c.incoming)})}};
    auto result = apply_session_tombstones("/w", {document});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)["runs"], json::Value::array({J(c.expected)})) << c.existing;
  }
  json::Value target = J(R"({"messages":[{"id":"m","status":"done","toolEvents":[{"toolCallId":"c","toolPhase":"start"}]}]})");
  merge_session_messages(target, J(R"({"messages":[{"id":"m","status":"error","extra":1,"toolEvents":[
      {"toolCallId":"c","toolPhase":"start","x":1},{"toolCallId":"c","kind":"end"},{"other":1}]},{"id":"n"}]})"));
  EXPECT_EQ(target, J(R"({"messages":[{"id":"m","status":"done","extra":1,"toolEvents":[
      {"toolCallId":"c","toolPhase":"start"},{"toolCallId":"c","kind":"end"}]},{"id":"n"}]})"));
}

TEST(WorkspaceMerge, HigherEditRevisionWinsWhole) {
  json::Value target = J(R"({"id":"s","historyEditRevision":2,"messages":[{"id":"a"}]})");
  const json::Value incoming = J(R"({"id":"s","historyEditRevision":3,"messages":[{"id":"b"}]})");
  ASSERT_TRUE(merge_session_versions(target, incoming).ok());
  EXPECT_EQ(target, incoming);
  json::Value newer = J(R"({"id":"s","historyEditRevision":3,"messages":[{"id":"b"}]})");
  ASSERT_TRUE(merge_session_versions(newer, J(R"({"id":"s","historyEditRevision":2})")).ok());
  EXPECT_EQ(newer, incoming);
}

TEST(WorkspaceMerge, VersionMergeRefusesDisagreeingRuntimeFacts) {
  struct Case {
    const char* target;
    const char* incoming;
    const char* expected;  // null: the error
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"}]}]})",
       R"({"historyView":null,"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]}]})",
       R"({"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]}]})", nullptr},
      {R"({"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]}]})",
       R"({"historyView":null,"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e3"}]}]})", nullptr,
       "Agent history view: conflicting runtime sources"},
      {R"({"messages":[{"id":"u","providerInputFrozen":true,"providerVisibleContent":"a"}]})",
       R"({"historyView":null,"messages":[{"id":"u","providerInputFrozen":true,"providerVisibleContent":"b"}]})", nullptr,
       "Agent history view: conflicting frozen user source"},
      {R"({"messages":[{"id":"u","providerVisibleContent":"a"}]})",
       R"({"historyView":null,"messages":[{"id":"x"},{"id":"u","providerInputFrozen":true,"providerVisibleContent":"b"}]})",
       R"({"messages":[{"id":"x"},{"id":"u","providerInputFrozen":true,"providerVisibleContent":"b"}]})", nullptr},
      {R"({"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]}]})",
       R"({"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e3"}]}]})",
       R"({"messages":[{"id":"u","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]}]})", nullptr},
      {R"({"messages":[{"id":"m1","role":"assistant","runtimeHistory":[{"kind":"e1"}]}]})",
       R"({"messages":[{"id":"m1","role":"assistant","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]},
                       {"id":"m1:guidance:g","role":"assistant","runtimeHistory":[{"kind":"userGuidance","guidanceId":"g"}]}]})",
       R"({"messages":[{"id":"m1","role":"assistant","runtimeHistory":[{"kind":"e1"},{"kind":"e2"}]},
                       {"id":"m1:guidance:g","role":"assistant","runtimeHistory":[{"kind":"userGuidance","guidanceId":"g"}]}]})",
       nullptr},
  };
  for (const Case& c : cases) {
    json::Value target = J(c.target);
    Status merged = merge_session_versions(target, J(c.incoming));
    if (c.error != nullptr) {
      ASSERT_FALSE(merged.ok()) << c.target;
      EXPECT_EQ(merged.error().message, c.error);
    } else {
      ASSERT_TRUE(merged.ok()) << c.target << merged.error().message;
      target.erase("historyView");
      EXPECT_EQ(target, J(c.expected)) << c.target;
    }
  }
}

TEST(WorkspaceMerge, IntegralNumbersAndDigest) {
  json::Value value = J(R"({"a":3.0,"b":[3.5,1e300,-2.0,-0.0]})");
  normalize_integral_numbers(value);
  EXPECT_EQ(value.dump(), R"({"a":3,"b":[3.5,1e300,-2,0]})");
  EXPECT_EQ(json_value_digest(J(R"({"a":1,"b":2})")), json_value_digest(J(R"({"b":2,"a":1})")));
  EXPECT_NE(json_value_digest(J("1")), json_value_digest(J("1.0")));
}

}  // namespace
}  // namespace mirel::agent
