#pragma once
// The context budget of a provider request: the budget numbers of a model's
// context window, and the input estimate that builds on the provider's
// reported usage of an earlier request of the same kind (its input tokens
// plus an estimate of what was appended since), or on the projection alone
// when that anchor cannot be trusted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/completion/model_input.h"
#include "agent/records/input_token_stats.h"

namespace mirel::agent {

struct ContextBudgetNumbers {
  std::uint64_t reserve = 0;
  std::uint64_t trigger = 0;
  std::uint64_t input_ceiling = 0;
  std::uint64_t target_input = 0;
  std::uint64_t summary_allowance = 0;
};
ContextBudgetNumbers context_budget_numbers(std::uint64_t window, std::uint32_t max_output, provider::ApiKind api);

struct ContextBudgetEstimate {
  AiContextBudgetEstimateSource source = AiContextBudgetEstimateSource::model_input_projection_estimate;
  std::uint64_t estimated_input_tokens = 0;
  std::uint64_t estimated_request_body_bytes = 0;
  std::optional<std::uint64_t> baseline_input_tokens;
  std::optional<std::uint64_t> trailing_estimated_tokens;
  std::optional<bool> prefix_reused;
  std::optional<std::string> prefix_change_reason;
};

// The estimate without a usable anchor: the projection's numbers alone.
ContextBudgetEstimate unanchored_input_estimate(std::uint64_t projected_input_tokens, std::uint64_t request_body_bytes,
                                                std::optional<std::string> reason);

ContextBudgetEstimate estimate_from_usage_anchor(const ModelInputProjection& projection,
                                                 const std::optional<AiInputTokenStats>& anchor,
                                                 AiProviderRequestKind kind);

// "system_changed", "tools_changed" or "history_or_current_input_rewritten".
std::string_view prefix_change_reason(const AiInputTokenStats& anchor, const ModelInputProjection& projection);

// The "AI model input budget ..." line, logged at DEBUG.
std::string model_input_budget_line(std::string_view session_id, std::string_view message_id,
                                    AiProviderRequestKind kind, std::string_view request_round_id,
                                    const ModelInputProjection& projection, const ContextBudgetEstimate& estimate);

}  // namespace mirel::agent
