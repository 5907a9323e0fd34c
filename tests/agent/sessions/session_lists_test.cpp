#include "agent/sessions/session_lists.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using testing::J;

TEST(SessionLists, RemovingMatchesTrimmedIdsOnly) {
  json::Value list = J(R"([{"id":" a"},{"id":"a\n"},{"id":"A"},{"id":7},{"id":null},{},{"id":"b"}])");
  remove_entries_with_id(list, "a");
  EXPECT_EQ(list, J(R"([{"id":"A"},{"id":7},{"id":null},{},{"id":"b"}])"));
  remove_entries_with_id(list, "");
  EXPECT_EQ(list.size(), 5u);
  json::Value runs = J(R"([{"sessionId":" s "},{"sessionId":"t"}])");
  remove_session_runs(runs, "s");
  EXPECT_EQ(runs, J(R"([{"sessionId":"t"}])"));
}

TEST(SessionLists, PrunesSessionsWithNeitherMessagesNorRuns) {
  json::Value sessions = J(R"([{"id":"a","messages":[]},{"id":"b","messages":[]},{"id":"c","messages":{}},
                               {"id":"d","messages":[{"id":"m"}]},{"messages":[]}])");
  prune_empty_sessions(sessions, {"b"});
  EXPECT_EQ(sessions, J(R"([{"id":"b","messages":[]},{"id":"d","messages":[{"id":"m"}]}])"));
}

TEST(SessionLists, RetiredMessagesAndNoticesMatchExactly) {
  json::Value messages = J(R"([{"id":"m1"},{"id":" m1"},{"id":"m2"},{"id":3}])");
  filter_retired_messages(messages, J(R"({"retiredMessageIds":["m1",3,"m2"]})"));
  EXPECT_EQ(messages, J(R"([{"id":" m1"},{"id":3}])"));
  json::Value notices = J(R"([{"afterMessageId":"m1"},{"afterMessageId":5},{},{"afterMessageId":"gone"}])");
  retain_notices_after_messages(notices, {"m1"});
  EXPECT_EQ(notices, J(R"([{"afterMessageId":"m1"}])"));
  retain_notices_after_messages(notices, {});
  EXPECT_TRUE(notices.empty());
}

TEST(SessionLists, LatestRunAndImageIds) {
  const json::Value runs = J(R"([{"id":"1","sessionId":"s","updatedAt":5},{"id":"2","sessionId":"s"},
                                 {"id":"3","sessionId":"s","updatedAt":5},{"id":"4","sessionId":"t","updatedAt":9}])");
  EXPECT_EQ((*latest_session_run(runs, "s"))["id"], "3");
  EXPECT_EQ((*latest_session_run(J(R"([{"id":"1","sessionId":"s","updatedAt":-1},{"id":"2","sessionId":"s"}])"), "s"))["id"],
            "2");
  EXPECT_FALSE(latest_session_run(runs, "x"));
  const std::string hex(64, 'a');
  const json::Value messages = json::Value::array(
      {json::Value{{"images", json::Value::array({json::Value{{"assetId", " image-" + hex + " "}},
                                                  json::Value{{"assetId", "image-" + hex.substr(1)}},
                                                  json::Value{{"assetId", "Image-" + hex}},
                                                  json::Value{{"assetId", "image-" + hex.substr(1) + "g"}}})}}});
  EXPECT_EQ(referenced_image_asset_ids(messages), std::set<std::string>{"image-" + hex});
}

TEST(SessionLists, OtherActiveUserMessage) {
  const json::Value messages = J(R"([{"role":"user","status":"queued","id":"q"},{"role":" user ","id":"u1"},
                                     {"role":"user"}])");
  EXPECT_TRUE(has_other_active_user_message(messages, std::string("u2")));
  EXPECT_TRUE(has_other_active_user_message(messages, std::string("u1"))) << "the message without id counts";
  EXPECT_TRUE(has_other_active_user_message(messages, std::nullopt));
  EXPECT_FALSE(has_other_active_user_message(J(R"([{"role":"user"},{"role":"user","id":"a","status":"steering"}])"),
                                             std::nullopt));
}

}  // namespace
}  // namespace mirel::agent
