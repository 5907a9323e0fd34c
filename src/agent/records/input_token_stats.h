#pragma once
// The input-token accounting of one provider request of an agent turn.

#include <cstdint>
#include <optional>
#include <string>
#include "core/json/record.h"


namespace mirel::agent {

enum class AiInputTokenStatsSource { provider };

enum class AiProviderRequestKind {
  main_trajectory,
  tool_recovery,
  report_finalization,
  context_summary,
  web_search_fallback,
  transport_probe,
  safety_review,
  approval_resolution,
};

enum class AiContextBudgetEstimateSource {
  provider_actual_plus_trailing_estimate,
  model_input_projection_estimate,
};

struct AiInputTokenStats {
  std::size_t input_tokens = 0;  // also read under `usedTokens`
  AiInputTokenStatsSource source = AiInputTokenStatsSource::provider;
  std::optional<std::size_t> output_tokens;
  std::optional<std::size_t> total_tokens;
  std::optional<std::size_t> cache_hit_tokens;
  std::optional<std::size_t> cache_miss_tokens;
  std::optional<std::size_t> cache_creation_input_tokens;
  std::optional<std::size_t> cache_read_input_tokens;
  std::optional<AiProviderRequestKind> request_kind;
  std::optional<std::string> request_round_id;
  std::optional<std::uint64_t> provider_duration_ms;
  std::optional<std::string> model_input_prefix_fingerprint;
  std::optional<std::size_t> model_input_segment_count;
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> tools_fingerprint;
  std::optional<std::string> history_prefix_fingerprint;
  std::optional<std::string> current_input_fingerprint;
  std::optional<std::string> capability_profile_fingerprint;
  std::optional<AiContextBudgetEstimateSource> budget_estimate_source;
  std::optional<std::size_t> budget_estimated_input_tokens;
  std::optional<std::size_t> budget_baseline_input_tokens;
  std::optional<std::size_t> budget_trailing_estimated_tokens;
  std::optional<bool> prefix_reused;
  std::optional<std::string> prefix_change_reason;
  friend bool operator==(const AiInputTokenStats&, const AiInputTokenStats&) = default;
};

MIREL_ENUM(AiInputTokenStatsSource, "AiInputTokenStatsSource",
           variant(AiInputTokenStatsSource::provider, "provider"));

MIREL_ENUM(AiProviderRequestKind, "AiProviderRequestKind",
           variant(AiProviderRequestKind::main_trajectory, "main_trajectory"),
           variant(AiProviderRequestKind::tool_recovery, "tool_recovery"),
           variant(AiProviderRequestKind::report_finalization, "report_finalization"),
           variant(AiProviderRequestKind::context_summary, "context_summary"),
           variant(AiProviderRequestKind::web_search_fallback, "web_search_fallback"),
           variant(AiProviderRequestKind::transport_probe, "transport_probe"),
           variant(AiProviderRequestKind::safety_review, "safety_review"),
           variant(AiProviderRequestKind::approval_resolution, "approval_resolution"));

MIREL_ENUM(AiContextBudgetEstimateSource, "AiContextBudgetEstimateSource",
           variant(AiContextBudgetEstimateSource::provider_actual_plus_trailing_estimate,
                   "provider_actual_plus_trailing_estimate"),
           variant(AiContextBudgetEstimateSource::model_input_projection_estimate,
                   "model_input_projection_estimate"));

MIREL_RECORD(AiInputTokenStats, "AiInputTokenStats",
             field(&AiInputTokenStats::input_tokens, "inputTokens", required | machine_word)
                 .with_alias("usedTokens"),
             field(&AiInputTokenStats::source, "source", required),
             field(&AiInputTokenStats::output_tokens, "outputTokens", optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::total_tokens, "totalTokens", optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::cache_hit_tokens, "cacheHitTokens", optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::cache_miss_tokens, "cacheMissTokens", optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::cache_creation_input_tokens, "cacheCreationInputTokens",
                   optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::cache_read_input_tokens, "cacheReadInputTokens",
                   optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::request_kind, "requestKind", optional | with_default | omit_if_none),
             field(&AiInputTokenStats::request_round_id, "requestRoundId", optional | with_default | omit_if_none),
             field(&AiInputTokenStats::provider_duration_ms, "providerDurationMs", optional | with_default | omit_if_none),
             field(&AiInputTokenStats::model_input_prefix_fingerprint, "modelInputPrefixFingerprint",
                   optional | with_default | omit_if_none),
             field(&AiInputTokenStats::model_input_segment_count, "modelInputSegmentCount",
                   optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::system_fingerprint, "systemFingerprint", optional | with_default | omit_if_none),
             field(&AiInputTokenStats::tools_fingerprint, "toolsFingerprint", optional | with_default | omit_if_none),
             field(&AiInputTokenStats::history_prefix_fingerprint, "historyPrefixFingerprint",
                   optional | with_default | omit_if_none),
             field(&AiInputTokenStats::current_input_fingerprint, "currentInputFingerprint",
                   optional | with_default | omit_if_none),
             field(&AiInputTokenStats::capability_profile_fingerprint, "capabilityProfileFingerprint",
                   optional | with_default | omit_if_none),
             field(&AiInputTokenStats::budget_estimate_source, "budgetEstimateSource",
                   optional | with_default | omit_if_none),
             field(&AiInputTokenStats::budget_estimated_input_tokens, "budgetEstimatedInputTokens",
                   optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::budget_baseline_input_tokens, "budgetBaselineInputTokens",
                   optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::budget_trailing_estimated_tokens, "budgetTrailingEstimatedTokens",
                   optional | with_default | omit_if_none | machine_word),
             field(&AiInputTokenStats::prefix_reused, "prefixReused", optional | with_default | omit_if_none),
             field(&AiInputTokenStats::prefix_change_reason, "prefixChangeReason", optional | with_default | omit_if_none));

}  // namespace mirel::agent
