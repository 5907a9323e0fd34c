#include "agent/records/input_token_stats.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(InputTokenStatsRecord, ReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({"inputTokens":120,"source":"provider"})", "ok"},
      {R"({"usedTokens":120,"source":"provider"})", "ok"},
      {R"({"inputTokens":120,"usedTokens":120,"source":"provider"})", "duplicate field `inputTokens`"},
      {R"({"inputTokens":120,"source":"Provider"})", "unknown variant `Provider`, expected `provider`"},
      {R"({"inputTokens":120,"source":null})", "invalid type: null, expected string or map"},
      {R"({"source":"provider"})", "missing field `inputTokens`"},
      {R"({"inputTokens":1})", "missing field `source`"},
      {R"({"inputTokens":1,"source":"provider","requestKind":{"tool_recovery":null}})", "ok"},
      {R"({"inputTokens":1,"source":"provider","requestKind":{"tool_recovery":null,"safety_review":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"inputTokens":1,"source":"provider","requestKind":"other"})",
       "unknown variant `other`, expected one of `main_trajectory`, `tool_recovery`, `report_finalization`, "
       "`context_summary`, `web_search_fallback`, `transport_probe`, `safety_review`, `approval_resolution`"},
      {R"({"inputTokens":1,"source":"provider","budgetEstimateSource":"x"})",
       "unknown variant `x`, expected `provider_actual_plus_trailing_estimate` or `model_input_projection_estimate`"},
      {R"({"inputTokens":1,"source":"provider","cacheHitTokens":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"inputTokens":1,"source":"provider","cacheHitTokens":1.0})",
       "invalid type: floating point `1.0`, expected usize"},
      {R"({"inputTokens":1,"source":"provider","cacheHitTokens":null})", "ok"},
      {R"({"inputTokens":1,"source":"provider","providerDurationMs":18446744073709551615})", "ok"},
      {R"({"inputTokens":1,"source":"provider","providerDurationMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"inputTokens":1,"source":"provider","prefixReused":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([120,"provider"])", "ok"},
      {R"([120])", "invalid length 1, expected struct AiInputTokenStats with 24 elements"},
      {R"([])", "invalid length 0, expected struct AiInputTokenStats with 24 elements"},
      {R"([1,"provider",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 25, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiInputTokenStats>(cases);
}

TEST(InputTokenStatsRecord, WritesOnlyPresentFieldsInTableOrder) {
  auto minimal = testing::read_ok<AiInputTokenStats>(R"({"usedTokens":120,"source":"provider"})");
  EXPECT_EQ(json::encode_compact(minimal), R"({"inputTokens":120,"source":"provider"})");
  EXPECT_EQ(minimal, testing::read_ok<AiInputTokenStats>(R"([120,"provider"])"));

  auto stats = testing::read_ok<AiInputTokenStats>(
      R"({"budgetEstimateSource":"model_input_projection_estimate","prefixReused":false,"inputTokens":5,)"
      R"("source":{"provider":null},"toolsFingerprint":"t","outputTokens":2,"requestKind":"safety_review"})");
  EXPECT_EQ(json::encode_compact(stats),
            R"({"inputTokens":5,"source":"provider","outputTokens":2,"requestKind":"safety_review",)"
            R"("toolsFingerprint":"t","budgetEstimateSource":"model_input_projection_estimate","prefixReused":false})");
  testing::expect_round_trip(stats);
}

}  // namespace
}  // namespace mirel::agent
