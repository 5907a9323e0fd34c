#include "agent/records/history_message.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(HistoryMessageRecord, ReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({"role":"user","content":""})", "ok"},
      {R"({"role":"system","content":"x"})", "ok"},
      {R"({"role":"user","content":"","images":null})", "invalid type: null, expected a sequence"},
      {R"({"role":"user","content":"","contextInjection":0})", "ok"},
      {R"({"entryId":5,"role":"user","content":""})", "invalid type: integer `5`, expected a string"},
      {R"({})", "missing field `role`"},
      {R"({"role":"user"})", "missing field `content`"},
      {R"(["m:1:user","user","text"])", "ok"},
      {R"([])", "invalid length 1, expected struct AiConversationHistoryMessage with 7 elements"},
      {R"([null])", "invalid length 1, expected struct AiConversationHistoryMessage with 7 elements"},
      {R"([null,"user"])", "invalid length 2, expected struct AiConversationHistoryMessage with 7 elements"},
      {R"([null,"user","t",null])", "invalid type: null, expected a sequence"},
      {R"([null,"user","t",[],null,null,null,1])", "invalid length 8, expected fewer elements in array"},
      {R"({"role":"assistant","content":"","runtime":{"kind":"userGuidance","guidanceId":"g"}})",
       "missing field `content`"},
      {R"({"role":"assistant","content":"","reportFacts":{"sourceMessageId":"m","toolResults":[{"name":"n","ok":true,"imageAssets":[{"imageId":"i","name":"x"}]}]}})",
       "missing field `mimeType`"},
      {R"(1)", "invalid type: integer `1`, expected struct AiConversationHistoryMessage"},
  };
  testing::expect_outcomes<AiConversationHistoryMessage>(cases);

  auto positional = testing::read_ok<AiConversationHistoryMessage>(R"(["m:1:user","user","text"])");
  EXPECT_EQ(positional, testing::read_ok<AiConversationHistoryMessage>(
                            R"({"entryId":"m:1:user","role":"user","content":"text"})"));
  auto with_null_injection = testing::read_ok<AiConversationHistoryMessage>(
      R"({"role":"user","content":"","contextInjection":null})");
  EXPECT_FALSE(with_null_injection.context_injection.has_value());

  // A list fails as a whole on its first bad element.
  EXPECT_FALSE(json::decode<std::vector<AiConversationHistoryMessage>>(testing::value_of(
                   R"([{"role":"user","content":""},{"role":"user","content":""},{"role":"user"}])"))
                   .ok());
}

TEST(HistoryMessageRecord, WrittenWithAllSevenKeysAndReadBackUnchanged) {
  auto bare = testing::read_ok<AiConversationHistoryMessage>(R"({"role":"user","content":""})");
  EXPECT_EQ(json::encode(bare).dump(),
            R"({"content":"","contextInjection":null,"entryId":null,"images":[],"reportFacts":null,"role":"user","runtime":null})");
  testing::expect_round_trip(bare);

  constexpr const char* kFull =
      R"({"entryId":"runtime:workspaceToolResult:c","role":"user","content":"out","images":[{"mimeType":"image/png","dataUrl":"d"}],)"
      R"("runtime":{"kind":"workspaceToolResult","tool_call_id":"c","output":{"toolResults":[{"id":"c","ok":true}]},)"
      R"("modelProjection":null,"imageObservations":[["o","c","t","i","image/png","s",1,"p"]]},)"
      R"("reportFacts":{"sourceMessageId":"m","subagents":[["s",null,true]]},"contextInjection":{"k":[1,2.5,"x"]}})";
  auto full = testing::read_ok<AiConversationHistoryMessage>(kFull);
  testing::expect_round_trip(full);
  // Written, read and written again: the same bytes.
  const std::string first = json::write_compact(json::encode(full));
  auto again = json::decode<AiConversationHistoryMessage>(*json::parse(first));
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(json::write_compact(json::encode(*again)), first);
}

}  // namespace
}  // namespace mirel::agent
