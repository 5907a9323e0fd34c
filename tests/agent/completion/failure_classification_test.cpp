#include "agent/completion/failure_classification.h"

#include <gtest/gtest.h>

#include "agent/completion/compaction_commit.h"

namespace mirel::agent {
namespace {

TEST(FailureClassification, ContextOverflowRulesInOrder) {
  const std::pair<const char*, bool> cases[] = {
      {"Provider returned HTTP 400\nUpstream response: {\"code\":\"context_length_exceeded\"}", true},
      {"Rate limit reached; context_length_exceeded", false},
      {"Throttling error: prompt is too long", false},
      {"image too large: maximum context length", false},
      {"HTTP 413 attachment", false},
      {"Request is too large for the model: 90000 tokens", true},
      {"HTTP 413 Request Entity Too Large", false},
      {"Input token count 9000 exceeds the maximum of 8192", true},
      {"TOKEN LIMIT EXCEEDED", true},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_context_overflow(text), expected) << text;
}

TEST(FailureClassification, ImageToolsOverloadAndSearchFallback) {
  EXPECT_TRUE(is_image_input_unsupported("IMAGE_URL is UNSUPPORTED here"));
  EXPECT_FALSE(is_image_input_unsupported("image_url was fine"));
  EXPECT_TRUE(is_image_input_unsupported("image content: expected `text`"));
  EXPECT_TRUE(is_native_tools_unsupported("tool_choice is not supported"));
  EXPECT_FALSE(is_native_tools_unsupported("tool_choice invalid with max_tokens"));
  EXPECT_FALSE(is_native_tools_unsupported("web_search tool schema invalid"));
  EXPECT_TRUE(is_provider_overloaded("Provider returned HTTP 503"));
  EXPECT_TRUE(is_provider_overloaded("web search timed out"));
  EXPECT_TRUE(is_provider_overloaded("Provider stream error: upstream_failure"));
  EXPECT_FALSE(is_provider_overloaded("provider stream error"));

  EXPECT_TRUE(needs_web_search_fallback(false, "Provider response did not include assistant text"));
  EXPECT_FALSE(needs_web_search_fallback(false, "Provider response did not include assistant text."));
  EXPECT_FALSE(needs_web_search_fallback(false, "web_search is unsupported"));
  EXPECT_TRUE(needs_web_search_fallback(true, "web_search is unsupported"));
  EXPECT_TRUE(needs_web_search_fallback(true, "InvalidParameter: foo"));
  EXPECT_FALSE(needs_web_search_fallback(true, "InvalidParameter: max_tokens"));
  EXPECT_TRUE(needs_web_search_fallback(true, "invalid params for provider"));
  EXPECT_TRUE(needs_web_search_fallback(true, "tools[0].parameters schema is null"));
  EXPECT_TRUE(needs_web_search_fallback(true, "web search timed out"));
  EXPECT_FALSE(needs_web_search_fallback(true, "bad gateway"));
}

TEST(FailureClassification, CompactionFailuresByPhaseAndReason) {
  ContextBudgetRequest request;
  request.session_id = "s";
  request.message_id = "m";
  struct Case {
    std::string error;
    const char* text;
  };
  const Case cases[] = {
      {std::string(kFixedInputBudgetError), "Context compaction failed: Agent context compaction failed: required input"},
      {"Agent history view: source_missing: edited session", "Context compaction failed: Agent history view: source"},
      {"AI generation cancelled", "Context compaction failed: AI generation cancelled"},
  };
  std::vector<AiAgentStreamEvent> events;
  for (const auto& c : cases) {
    AiAgentStreamEvent event = report_compaction_stage_failure(request, CompactionReason::threshold, c.error, events);
    EXPECT_EQ(event.type, "context_compaction_failed");
    EXPECT_TRUE(event.text->starts_with(c.text)) << *event.text;
    EXPECT_EQ(event.tool_ok, false);
    EXPECT_EQ(event.tool_phase, "result");
    EXPECT_FALSE(event.tool_result.has_value());
    events.push_back(event);
  }
  events.push_back(events[0]);
  EXPECT_EQ(count_compaction_failure_events(events, kFixedInputBudgetError), 2u);
  EXPECT_EQ(classify_compaction_budget_failure(kSummaryNoReductionError), CompactionBudgetFailure::summary_no_reduction);
  EXPECT_FALSE(classify_compaction_budget_failure(std::string(kSummaryNoReductionError) + " ").has_value());

  CompactionFailureMemory memory;
  record_compaction_failure(memory, "key", "some other failure");
  EXPECT_FALSE(memory.policy_key.has_value());
  memory.failed_selection = "old";
  memory.attempted = true;
  record_compaction_failure(memory, "key", kRetainedInputBudgetError);
  EXPECT_EQ(memory.policy_key, "key");
  EXPECT_FALSE(memory.failed_selection.has_value());
  EXPECT_EQ(memory.failure_reason, CompactionBudgetFailure::retained_input_budget);
}

}  // namespace
}  // namespace mirel::agent
