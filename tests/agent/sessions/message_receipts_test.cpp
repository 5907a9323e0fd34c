#include "agent/sessions/message_receipts.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using testing::J;

TEST(MessageReceipts, StoredReceiptsWinByTheIncomingStatus) {
  const json::Value stored = J(R"({"messages":[
      {"id":"a","role":"assistant","terminalCheckpointId":"t","status":"done","runtimePhase":"completed"},
      {"id":"u","role":"user","terminalCheckpointId":"t"}]})");
  struct Case {
    const char* incoming;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {R"({"id":" a ","role":"assistant","status":"streaming","runtimeOutcome":"x"})",
       R"({"id":" a ","role":"assistant","status":"done","terminalCheckpointId":"t","runtimePhase":"completed"})"},
      {R"({"id":"a","role":"assistant","status":"failed","runtimePhase":"failed"})",
       R"({"id":"a","role":"assistant","status":"failed","runtimePhase":"failed","terminalCheckpointId":"t"})"},
      {R"({"id":"a","role":"assistant","status":"guided","terminalCheckpointId":"t"})",
       R"({"id":"a","role":"assistant","status":"guided"})"},
      {R"({"id":"u","role":"user","status":"sent"})", R"({"id":"u","role":"user","status":"sent"})"},
      {R"({"id":"b","role":"assistant"})", R"({"id":"b","role":"assistant"})"},
  };
  for (const Case& c : cases) {
    json::Value incoming = {{"messages", json::Value::array({J(c.incoming)})}};
    merge_terminal_message_receipts(incoming, stored);
    EXPECT_EQ(incoming["messages"][0], J(c.expected)) << c.incoming;
  }
}

TEST(MessageReceipts, RunsWithReceiptsSurviveTheWebUiCopy) {
  json::Value runs = J(R"([{"id":"o1","sessionId":"other"},{"id":"r1","sessionId":" s","terminalCheckpointId":"t1"},
                           {"id":"r2","sessionId":"s"},{"id":"r3","sessionId":"s","terminalCheckpointId":"t3"},
                           {"id":"o2","sessionId":"other"}])");
  merge_terminal_run_receipts(runs, J(R"([{"id":"r1 ","sessionId":"s","status":"streaming"},{"id":"r4","sessionId":"s"}])")
                                        .get<std::vector<json::Value>>(),
                              "s");
  EXPECT_EQ(runs, J(R"([{"id":"o1","sessionId":"other"},{"id":"o2","sessionId":"other"},
                        {"id":"r1","sessionId":" s","terminalCheckpointId":"t1"},{"id":"r4","sessionId":"s"},
                        {"id":"r3","sessionId":"s","terminalCheckpointId":"t3"}])"));
}

TEST(MessageReceipts, ChangedMemberNamesAndTerminalIds) {
  EXPECT_EQ(changed_message_member_names(J(R"({"content":"a","x":null,"same":1})"), J(R"({"content":"b","same":1})")),
            (std::vector<std::string>{"content", "content"}));
  EXPECT_EQ(changed_message_member_names(J(R"({"tool-call.id":1,"n":null})"), J("5")),
            (std::vector<std::string>{"toolcallid"}));
  const std::string long_name(60, 'q');
  EXPECT_EQ(changed_message_member_names(json::Value{{long_name, 1}}, json::Value::object()),
            (std::vector<std::string>{std::string(48, 'q')}));
  EXPECT_EQ(terminal_checkpoint_message_ids(J(R"([{"id":"a","role":"assistant","terminalCheckpointId":" "},
      {"id":"b","role":"assistant","terminalCheckpointId":""},{"id":"c","role":"user","terminalCheckpointId":"t"},
      {"id":"a","role":"assistant","terminalCheckpointId":"t"}])")),
            std::set<std::string>{"a"});
}

}  // namespace
}  // namespace mirel::agent
