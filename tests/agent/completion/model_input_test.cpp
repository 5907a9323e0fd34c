#include "agent/completion/model_input.h"

#include <gtest/gtest.h>

#include "agent/completion/context_budget.h"
#include "base/sha256.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;

TEST(ModelInput, TextTokenEstimates) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0}, {"abcd", 1}, {"abcde", 2}, {"a b", 2}, {"\xE4\xBD\xA0\xE5\xA5\xBD", 2}, {"x_y9", 1},
      {"hello, world", 5}, {"a\xE3\x80\x80" "b", 2}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(estimate_text_tokens(text), expected) << text;
}

TEST(ModelInput, ImagePayloadsCountFixed) {
  const std::string long_data(600, 'A');
  const std::string short_data(400, 'A');
  EXPECT_EQ(estimate_json_tokens(json{{"data", long_data}}, false), 1200u + 1);  // "data" key counts 1
  EXPECT_EQ(estimate_json_tokens(json{{"data", short_data}}, false), estimate_text_tokens(short_data) + 1);
  EXPECT_EQ(estimate_json_tokens(json("data:image/png;base64,AAAA"), false), 1200u);
  EXPECT_EQ(estimate_json_tokens(json{{"role", "user"}}, false), 1u);
  EXPECT_EQ(estimate_json_tokens(json{{"role", "user"}}, true), 2u);
}

TEST(ModelInput, SegmentsOfEachApiStyle) {
  const json chat = {{"messages", json::array({{{"role", "user"}, {"content", "hi"}}, {{"role", "assistant"}, {"content", "yo"}}})},
                     {"tools", json::array({{{"type", "function"}}})}};
  auto p = project_model_input(ApiKind::OpenAiChat, chat, "cap");
  ASSERT_EQ(p.segments.size(), 4u);  // a user first message is also the system value and stays an item
  EXPECT_EQ(p.segments[0].value, "hi");
  EXPECT_EQ(p.segments[1].kind, ModelInputSegmentKind::tools);
  EXPECT_EQ(p.segments[2].kind, ModelInputSegmentKind::message);
  EXPECT_EQ(p.segments[3].kind, ModelInputSegmentKind::current_message);
  EXPECT_EQ(p.estimated_request_body_bytes, chat.dump().size());

  const json responses = {{"instructions", "be brief"}, {"input", "question"}};
  p = project_model_input(ApiKind::OpenAiResponses, responses, "cap");
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.segments[1].value, (json{{"role", "user"}, {"content", "question"}}));
  EXPECT_EQ(p.segments[1].kind, ModelInputSegmentKind::current_message);
  EXPECT_EQ(p.current_input_fingerprint, json_values_fingerprint({&p.segments[1].value}));
  EXPECT_EQ(p.system_fingerprint, json_values_fingerprint({&p.segments[0].value}));
  EXPECT_EQ(p.model_input_prefix_fingerprint, segment_prefix_fingerprint(p.segments, 2));
  EXPECT_EQ(segment_prefix_fingerprint(p.segments, 0), sha256_hex(""));

  const json chat_with_system = {{"messages", json::array({{{"role", "system"}, {"content", "s"}}})}};
  p = project_model_input(ApiKind::OpenAiChat, chat_with_system, "cap");
  ASSERT_EQ(p.segments.size(), 1u);
  const json null_value;
  EXPECT_EQ(p.current_input_fingerprint, json_values_fingerprint({&null_value}));
}

AiInputTokenStats anchor_for(const ModelInputProjection& p) {
  AiInputTokenStats stats;
  stats.input_tokens = 1000;
  stats.capability_profile_fingerprint = p.capability_profile_fingerprint;
  stats.model_input_segment_count = p.segments.size();
  stats.model_input_prefix_fingerprint = p.model_input_prefix_fingerprint;
  stats.system_fingerprint = p.system_fingerprint;
  stats.tools_fingerprint = p.tools_fingerprint;
  return stats;
}

TEST(ContextBudget, UsageAnchorEstimates) {
  json body = {{"system", "s"}, {"messages", json::array({{{"role", "user"}, {"content", "one"}}})}};
  const auto before = project_model_input(ApiKind::AnthropicMessages, body, "cap");
  const AiInputTokenStats anchor = anchor_for(before);
  body["messages"].push_back({{"role", "user"}, {"content", "two more words"}});
  const auto after = project_model_input(ApiKind::AnthropicMessages, body, "cap");

  auto estimate = estimate_from_usage_anchor(after, anchor, AiProviderRequestKind::main_trajectory);
  EXPECT_EQ(estimate.source, AiContextBudgetEstimateSource::provider_actual_plus_trailing_estimate);
  EXPECT_EQ(estimate.trailing_estimated_tokens, after.segments.back().estimated_tokens);
  EXPECT_EQ(estimate.estimated_input_tokens, 1000 + after.segments.back().estimated_tokens);
  EXPECT_EQ(estimate.prefix_reused, true);

  auto with = [&](auto change) {
    AiInputTokenStats a = anchor;
    change(a);
    return a;
  };
  json other_system = body;
  other_system["system"] = "changed";
  const auto changed = project_model_input(ApiKind::AnthropicMessages, other_system, "cap");
  struct Case {
    std::optional<AiInputTokenStats> anchor;
    const ModelInputProjection* projection;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {std::nullopt, &after, "no_provider_usage_anchor"},
      {with([](auto& a) { a.request_kind = AiProviderRequestKind::context_summary; }), &after, "request_kind_changed"},
      {with([](auto& a) { a.input_tokens = 0; }), &after, "provider_usage_anchor_empty"},
      {with([](auto& a) { a.capability_profile_fingerprint.reset(); }), &after, "capability_profile_changed"},
      {with([](auto& a) { a.model_input_segment_count.reset(); }), &after, "provider_usage_anchor_missing_boundary"},
      {with([](auto& a) { a.model_input_prefix_fingerprint.reset(); }), &after, "provider_usage_anchor_missing_fingerprint"},
      {with([](auto& a) { a.model_input_segment_count = 9; }), &after, "model_input_shortened"},
      {anchor, &changed, "system_changed"},
  };
  for (const auto& c : cases) {
    auto e = estimate_from_usage_anchor(*c.projection, c.anchor, AiProviderRequestKind::main_trajectory);
    EXPECT_EQ(e.prefix_change_reason, c.reason);
    EXPECT_EQ(e.source, AiContextBudgetEstimateSource::model_input_projection_estimate);
    EXPECT_EQ(e.estimated_input_tokens, c.projection->estimated_input_tokens);
  }
  const std::string line = model_input_budget_line("s", "m", AiProviderRequestKind::main_trajectory, "m:1", after, estimate);
  EXPECT_TRUE(line.starts_with("AI model input budget session=s message=m requestKind=main_trajectory requestRound=m:1 "
                               "source=provider_actual_plus_trailing_estimate "));
}

TEST(ContextBudget, BudgetNumbers) {
  auto n = context_budget_numbers(2048, 100, ApiKind::OpenAiChat);
  EXPECT_EQ(n.reserve, 1024u);
  EXPECT_EQ(n.trigger, 1024u);
  n = context_budget_numbers(200000, 64000, ApiKind::AnthropicMessages);
  EXPECT_EQ(n.reserve, 16384u);
  EXPECT_EQ(n.trigger, 140000u);
  EXPECT_EQ(n.input_ceiling, 136000u);
  EXPECT_EQ(n.target_input, 136000u);
  n = context_budget_numbers(1000, 10, ApiKind::OpenAiChat);
  EXPECT_EQ(n.reserve, 0u);
  EXPECT_EQ(n.trigger, 700u);
}

}  // namespace
}  // namespace mirel::agent
