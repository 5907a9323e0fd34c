#include "agent/records/approvals.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(ApprovalRecords, ReplyReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({"userMessageId":"u","pending":[]})", "ok"},
      {R"({"userMessageId":"u","pending":[],"decision":null})", "ok"},
      {R"({"userMessageId":"u","pending":[],"decision":"Approve"})",
       "unknown variant `Approve`, expected one of `approve`, `reject`, `skip`, `clarify`"},
      {R"({"decision":"approve"})", "missing field `userMessageId`"},
      {R"({"userMessageId":"u"})", "missing field `pending`"},
      {R"({"userMessageId":"u","pending":null})", "invalid type: null, expected a sequence"},
      {R"({"userMessageId":"u","pending":[{"toolCallId":"t"}]})", "missing field `sourceMessageId`"},
      {R"({"userMessageId":"u","pending":[["m","t","x"]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"userMessageId":"u","pending":[null]})", "invalid type: null, expected struct PendingApprovalTarget"},
      {R"(["u",[]])", "invalid length 2, expected struct ApprovalReply with 3 elements"},
      {R"(["u",[["m","t"]],"reject"])", "ok"},
      {R"("u")", "invalid type: string \"u\", expected struct ApprovalReply"},
  };
  testing::expect_outcomes<ApprovalReply>(cases);
  auto reply = testing::read_ok<ApprovalReply>(R"(["u",[["m","t"]],"reject"])");
  ASSERT_EQ(reply.pending.size(), 1u);
  EXPECT_EQ(reply.pending[0].tool_call_id, "t");
  EXPECT_EQ(reply.decision, ApprovalDecision::reject);
}

TEST(ApprovalRecords, QuoteReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({"id":"q","sourceMessageId":"m","text":"t","originalLength":0})", "ok"},
      {R"({"id":"q","sourceMessageId":"m","text":"t","truncated":true})", "ok"},
      {R"({"id":"q","sourceMessageId":"m","text":"t","truncated":null,"originalLength":null})", "ok"},
      {R"({"id":"q","sourceMessageId":"m","text":"t","originalLength":-1})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"id":"q","sourceMessageId":"m","text":"t","originalLength":2.5})",
       "invalid type: floating point `2.5`, expected usize"},
      {R"({"sourceMessageId":"m"})", "missing field `id`"},
      {R"(["q","m","t"])", "ok"},
      {R"(["q","m"])", "invalid length 2, expected struct AiConversationQuote with 5 elements"},
      {R"(["q","m","t",true,4,5])", "invalid length 6, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiConversationQuote>(cases);
}

TEST(ApprovalRecords, DecisionIsWrittenAsItsName) {
  EXPECT_EQ(json::encode(ApprovalDecision::clarify), "clarify");
  ApprovalResolution resolution{"m", "t", "d", "r", ApprovalDecision::skip, "button", 7};
  EXPECT_EQ(json::encode_compact(resolution),
            R"({"sourceMessageId":"m","toolCallId":"t","actionDigest":"d","replyMessageId":"r",)"
            R"("decision":"skip","source":"button","decidedAt":7})");
  testing::expect_round_trip(resolution);
  ApprovalDenial denial{"m", {"a", "b"}, {"k"}, 18446744073709551615ull};
  EXPECT_EQ(json::encode_compact(denial),
            R"({"sourceMessageId":"m","toolCallIds":["a","b"],"approvalKeys":["k"],"decidedAt":18446744073709551615})");
  testing::expect_round_trip(denial);
}

}  // namespace
}  // namespace mirel::agent
