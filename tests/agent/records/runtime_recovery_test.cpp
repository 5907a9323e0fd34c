#include "agent/records/runtime_recovery.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

constexpr const char* kEvent = R"(["e","tool_result",5,null,null,null,null,null])";
constexpr const char* kFact =
    R"({"toolCallId":"t","actionDigest":"d","status":"approved","riskLevel":"high",)"
    R"("executionStarted":true,"executionCompleted":false})";

TEST(RuntimeRecoveryRecords, ContextReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0,"failedToolResults":0})", "ok"},
      {R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0})", "missing field `failedToolResults`"},
      {R"({"previousMessageId":"m","completedToolResults":0})", "missing field `eventCount`"},
      {R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0,"failedToolResults":0,"modifiedFiles":null})",
       "invalid type: null, expected a sequence"},
      {R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0,"failedToolResults":0,"modifiedFiles":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0,"failedToolResults":0,"lastSafeEvent":null,"phase":"anything"})",
       "ok"},
      {R"({"previousMessageId":"m","eventCount":-1,"completedToolResults":0,"failedToolResults":0})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"previousMessageId":"m","eventCount":1.0,"completedToolResults":0,"failedToolResults":0})",
       "invalid type: floating point `1.0`, expected usize"},
      {R"({"previousMessageId":"m","eventCount":18446744073709551616,"completedToolResults":0,"failedToolResults":0})",
       "invalid type: floating point `18446744073709552000.0`, expected usize"},
      {R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0,"failedToolResults":0,"recentEvents":[null]})",
       "invalid type: null, expected struct AiRuntimeRecoveryEvent"},
      {R"({"previousMessageId":null,"eventCount":1,"completedToolResults":0,"failedToolResults":0})",
       "invalid type: null, expected a string"},
      {R"(["m",null,null,1,0,0])", "invalid length 7, expected struct AiRuntimeRecoveryContext with 10 elements"},
      {R"(["m",null,null,1,0,0,[],null])", "ok"},
      {R"(["m",null,null,1,0,0,[],null,[],[],1])", "invalid length 11, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiRuntimeRecoveryContext>(cases);

  auto context = testing::read_ok<AiRuntimeRecoveryContext>(
      std::string(R"({"previousMessageId":"m","eventCount":1,"completedToolResults":0,"failedToolResults":0,)") +
      R"("recentEvents":[)" + kEvent + R"(],"lastSafeEvent":)" + kEvent + R"(,"safetyReviews":[)" + kFact + "]}");
  ASSERT_EQ(context.recent_events.size(), 1u);
  EXPECT_EQ(context.recent_events[0].created_at, 5u);
  ASSERT_TRUE(context.last_safe_event.has_value());
  ASSERT_EQ(context.safety_reviews.size(), 1u);
  EXPECT_EQ(context.safety_reviews[0].risk_level, AgentSafetyRiskLevel::high);
}

TEST(RuntimeRecoveryRecords, EventAndSafetyFactReadByTheTable) {
  const ReadCase events[] = {
      {kEvent, "ok"},
      {R"({"id":"e","type":"no_such_event","createdAt":1,"ok":null})", "ok"},
      {R"({"id":"e","type":"x","createdAt":1,"ok":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"id":"e","type":"x","createdAt":-2})", "invalid value: integer `-2`, expected u64"},
      {R"(["e","x",1,null,null,null,null])", "invalid length 7, expected struct AiRuntimeRecoveryEvent with 8 elements"},
  };
  testing::expect_outcomes<AiRuntimeRecoveryEvent>(events);
  const ReadCase facts[] = {
      {kFact, "ok"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"approved","riskLevel":"high","executionStarted":true})",
       "missing field `executionCompleted`"},
      {R"({"toolCallId":"t","actionDigest":"d","riskLevel":"high","executionCompleted":true})", "missing field `status`"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"approved","riskLevel":"high","executionStarted":null,"executionCompleted":true})",
       "invalid type: null, expected a boolean"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"approved","riskLevel":"high","executionStarted":true,"executionCompleted":true,"reviewedAt":null})",
       "ok"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"approved","riskLevel":"high","executionStarted":true,"executionCompleted":true,"reviewedAt":-5})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"hard_blocked","riskLevel":"high","executionStarted":true,"executionCompleted":true})",
       "unknown variant `hard_blocked`, expected one of `reviewing`, `approved`, `denied`, `hardBlocked`, `error`"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"Approved","riskLevel":"high","executionStarted":true,"executionCompleted":true})",
       "unknown variant `Approved`, expected one of `reviewing`, `approved`, `denied`, `hardBlocked`, `error`"},
      {R"({"toolCallId":"t","actionDigest":"d","status":3,"riskLevel":"high","executionStarted":true,"executionCompleted":true})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"toolCallId":"t","actionDigest":"d","status":"error","riskLevel":"severe","executionStarted":true,"executionCompleted":true})",
       "unknown variant `severe`, expected one of `low`, `medium`, `high`, `critical`"},
      {R"(["t",null,"d","approved","low",null,null,null,null,null,true])",
       "invalid length 11, expected struct AiRuntimeSafetyReviewFact with 12 elements"},
  };
  testing::expect_outcomes<AiRuntimeSafetyReviewFact>(facts);
}

}  // namespace
}  // namespace mirel::agent
