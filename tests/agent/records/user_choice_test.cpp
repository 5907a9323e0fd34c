#include "agent/records/user_choice.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(UserChoiceRecords, RequestReadsAndRefusesByTheTable) {
  const ReadCase cases[] = {
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","requestedAt":1})", "ok"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","decisionScope":null,"requestedAt":1})",
       "invalid type: null, expected string or map"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","decisionScope":"Agent_execution","requestedAt":1})",
       "unknown variant `Agent_execution`, expected one of `agent_execution`, `user_preference`, `manual_decision`"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","decisionScope":{"user_preference":null},"requestedAt":1})",
       "ok"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","decisionScope":{"user_preference":true},"requestedAt":1})",
       "invalid type: boolean `true`, expected unit variant"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","decisionScope":{},"requestedAt":1})",
       "invalid value: map, expected map with a single key"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":null,"requestedAt":1})",
       "invalid type: null, expected a string"},
      {R"({"toolCallId":"c","question":"q","options":null,"recommendedOptionId":"x","requestedAt":1})",
       "invalid type: null, expected a sequence"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","requestedAt":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"toolCallId":"c","question":"q","options":[],"recommendedOptionId":"x","requestedAt":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"question":"q"})", "missing field `toolCallId`"},
      {R"({"toolCallId":"c","question":"q","recommendedOptionId":"x"})", "missing field `options`"},
      {R"({"toolCallId":"c","question":"q","options":[{"id":"a"}],"recommendedOptionId":"x","requestedAt":1})",
       "missing field `label`"},
      {R"(["c","q",[],"x"])", "invalid length 5, expected struct UserChoiceRequest with 6 elements"},
      {R"(["c","q",[],"x","manual_decision",1,7])", "invalid length 7, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct UserChoiceRequest"},
  };
  testing::expect_outcomes<UserChoiceRequest>(cases);
}

TEST(UserChoiceRecords, ResultAndOptionPositionalLengths) {
  const ReadCase results[] = {
      {R"(["c","a"])", "invalid length 3, expected struct UserChoiceResult with 5 elements"},
      {R"(["c","a",null])", "invalid length 3, expected struct UserChoiceResult with 5 elements"},
      {R"(["c","a",null,"user"])", "invalid length 4, expected struct UserChoiceResult with 5 elements"},
      {R"(["c","a",null,"user",5])", "ok"},
      {R"(["c","a",null,"user",5,6])", "invalid length 6, expected fewer elements in array"},
      {R"({"toolCallId":"c","selectedOptionId":"a","source":"bot","decidedAt":1})",
       "unknown variant `bot`, expected `user` or `agent_timeout`"},
      {R"({"toolCallId":"c","selectedOptionId":"a","decidedAt":1})", "missing field `source`"},
  };
  testing::expect_outcomes<UserChoiceResult>(results);
  const ReadCase options[] = {
      {R"([])", "invalid length 0, expected struct UserChoiceOption with 3 elements"},
      {R"(["a"])", "invalid length 1, expected struct UserChoiceOption with 3 elements"},
      {R"(["a","A"])", "ok"},
      {R"(["a","A",null,1])", "invalid length 4, expected fewer elements in array"},
      {R"({"id":"a","label":"A","description":5})", "invalid type: integer `5`, expected a string"},
  };
  testing::expect_outcomes<UserChoiceOption>(options);
}

TEST(UserChoiceRecords, WritersKeepDefaultsAndLeaveOutAbsentTexts) {
  auto request = testing::read_ok<UserChoiceRequest>(
      R"({"toolCallId":"c","question":"q","options":[{"id":"a","label":"A","description":null}],)"
      R"("recommendedOptionId":"a","requestedAt":9})");
  EXPECT_EQ(request.decision_scope, UserChoiceDecisionScope::manual_decision);
  EXPECT_EQ(json::encode_compact(request),
            R"({"toolCallId":"c","question":"q","options":[{"id":"a","label":"A"}],)"
            R"("recommendedOptionId":"a","decisionScope":"manual_decision","requestedAt":9})");
  testing::expect_round_trip(request);

  auto in_words = testing::read_ok<UserChoiceResult>(
      R"({"toolCallId":"c","selectedOptionId":"","responseText":"mine","source":"user","decidedAt":3})");
  EXPECT_EQ(json::encode_compact(in_words),
            R"({"toolCallId":"c","selectedOptionId":"","responseText":"mine","source":"user","decidedAt":3})");
  auto chosen = testing::read_ok<UserChoiceResult>(
      R"({"toolCallId":"c","selectedOptionId":"a","source":"agent_timeout","decidedAt":3})");
  EXPECT_EQ(json::encode_compact(chosen),
            R"({"toolCallId":"c","selectedOptionId":"a","source":"agent_timeout","decidedAt":3})");
  testing::expect_round_trip(chosen);
}

}  // namespace
}  // namespace mirel::agent
