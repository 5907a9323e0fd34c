#include "agent/sessions/store/session_upsert.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using testing::J;

json::Value stored_document() {
  return J(R"({"version":1,"workspaceKey":"/w","activeSessionId":"a","updatedAt":100,"deletedSessions":[{"id":"dead","deletedAt":1}],
      "sessions":[{"id":"a","historyEditRevision":3,"retiredMessageIds":["old"],"historyView":null,
                   "messages":[{"id":"k","role":"assistant","status":"done","terminalCheckpointId":"t"}]},
                  {"id":"b","messages":[{"id":"x"}]}],
      "runs":[{"id":"r1","sessionId":"a","terminalCheckpointId":"t"},{"id":"r2","sessionId":"a"},{"id":"rb","sessionId":"b"}]})");
}

TEST(SessionUpsert, RevisionsDecideWhetherAWriteIsTaken) {
  struct Case {
    const char* session;
    bool changed;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"id":"a","historyEditRevision":2,"messages":[]})", false, nullptr},
      {R"({"id":"a","historyEditRevision":4,"messages":[]})", false,
       "Agent history view: revision_conflict: edit requires an explicit transaction"},
      {R"({"id":"a","historyEditRevision":3,"messages":[]})", true, nullptr},
      {R"({"id":"b","historyEditRevision":1,"messages":[]})", false,
       "Agent history view: revision_conflict: edit requires an explicit transaction"},
      {R"({"id":" b ","messages":[]})", true, nullptr},
      {R"({"id":"dead","messages":[{"id":"m"}]})", false, nullptr},
      {R"({"id":"  "})", false, "AI session entry is missing id"},
      {R"(null)", false, "AI session entry is missing id"},
  };
  for (const Case& c : cases) {
    json::Value document = stored_document();
    auto id = upsert_session_in_document(document, "/w", {J(c.session), {}, {}, {}});
    if (c.error != nullptr) {
      ASSERT_FALSE(id.ok()) << c.session;
      EXPECT_EQ(id.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(id.ok()) << c.session << id.error().message;
    EXPECT_EQ(document != stored_document(), c.changed) << c.session;
  }
}

TEST(SessionUpsert, CarriesWhatTheStoreOwnsAndPutsTheSessionFirst) {
  json::Value document = stored_document();
  auto id = upsert_session_in_document(
      document, "/w",
      {J(R"({"id":"a","historyEditRevision":3,"historyView":{"x":1},"messages":[{"id":"old","role":"user"},
            {"id":"k","role":"assistant","status":"streaming"},{"id":"new","role":"user"}]})"),
       J(R"([{"id":"r1","sessionId":"a","status":"streaming","updatedAt":300},{"id":"r9","sessionId":"a","updatedAt":250}])")
           .get<std::vector<json::Value>>(),
       std::string(" b "), std::uint64_t{50}});
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(*id, "a");
  const json::Value& session = document["sessions"][0];
  EXPECT_EQ(session["retiredMessageIds"], J(R"(["old"])"));
  EXPECT_EQ(session["historyView"], nullptr) << "the stored view replaces the UI's";
  EXPECT_EQ(session["messages"], J(R"([{"id":"k","role":"assistant","status":"done","terminalCheckpointId":"t"},
                                        {"id":"new","role":"user"}])"));
  EXPECT_EQ(document["sessions"][1]["id"], "b");
  EXPECT_EQ(document["runs"], J(R"([{"id":"rb","sessionId":"b"},{"id":"r1","sessionId":"a","terminalCheckpointId":"t"},
                                     {"id":"r9","sessionId":"a","updatedAt":250}])"));
  EXPECT_EQ(document["activeSessionId"], "b");
  EXPECT_EQ(document["updatedAt"], 300) << "the newest incoming run's time, above the floor and the stored time";
}

TEST(SessionUpsert, DocumentTimeNeverGoesBackAndUnknownActiveFallsBack) {
  json::Value document = stored_document();
  ASSERT_TRUE(upsert_session_in_document(document, "/w", {J(R"({"id":"c","updatedAt":5,"messages":[]})"), {},
                                                          std::string("nope"), std::uint64_t{7}})
                  .ok());
  EXPECT_EQ(document["updatedAt"], 100);
  EXPECT_EQ(document["activeSessionId"], "c");
  json::Value broken = J(R"({"sessions":{},"runs":[]})");
  auto refused = upsert_session_in_document(broken, "/w", {J(R"({"id":"c"})"), {}, {}, {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "AI session file sessions must be an array");
  json::Value no_runs = J(R"({"sessions":[]})");
  EXPECT_EQ(upsert_session_in_document(no_runs, "/w", {J(R"({"id":"c"})"), {}, {}, {}}).error().message,
            "AI session file runs must be an array");
}

}  // namespace
}  // namespace mirel::agent
