#include "agent/completion/context_budget.h"

#include <algorithm>
#include <limits>

namespace mirel::agent {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }

std::string_view request_kind_name(AiProviderRequestKind kind) {
  switch (kind) {
    case AiProviderRequestKind::main_trajectory: return "main_trajectory";
    case AiProviderRequestKind::tool_recovery: return "tool_recovery";
    case AiProviderRequestKind::report_finalization: return "report_finalization";
    case AiProviderRequestKind::context_summary: return "context_summary";
    case AiProviderRequestKind::web_search_fallback: return "web_search_fallback";
    case AiProviderRequestKind::transport_probe: return "transport_probe";
    case AiProviderRequestKind::safety_review: return "safety_review";
    case AiProviderRequestKind::approval_resolution: return "approval_resolution";
  }
  return "main_trajectory";
}

}  // namespace

ContextBudgetNumbers context_budget_numbers(std::uint64_t window, std::uint32_t max_output, provider::ApiKind api) {
  ContextBudgetNumbers numbers;
  numbers.reserve = std::min({std::max<std::uint64_t>(window / 2, 1024), sub(window, 1024), std::uint64_t{16384}});
  numbers.trigger = std::min(sub(window, numbers.reserve), mul(70, window) / 100);
  numbers.input_ceiling = api == provider::ApiKind::AnthropicMessages ? sub(window, max_output) : window;
  numbers.target_input = std::min(numbers.input_ceiling, numbers.trigger);
  numbers.summary_allowance = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(max_output, std::min<std::uint64_t>(std::max<std::uint64_t>(window / 8, 512), 8192)));
  return numbers;
}

std::string_view prefix_change_reason(const AiInputTokenStats& anchor, const ModelInputProjection& projection) {
  if (!anchor.system_fingerprint || *anchor.system_fingerprint != projection.system_fingerprint) return "system_changed";
  if (!anchor.tools_fingerprint || *anchor.tools_fingerprint != projection.tools_fingerprint) return "tools_changed";
  return "history_or_current_input_rewritten";
}

ContextBudgetEstimate unanchored_input_estimate(std::uint64_t projected_input_tokens, std::uint64_t request_body_bytes,
                                                std::optional<std::string> reason) {
  ContextBudgetEstimate estimate;
  estimate.estimated_input_tokens = projected_input_tokens;
  estimate.estimated_request_body_bytes = request_body_bytes;
  estimate.prefix_reused = false;
  estimate.prefix_change_reason = std::move(reason);
  return estimate;
}

ContextBudgetEstimate estimate_from_usage_anchor(const ModelInputProjection& projection,
                                                 const std::optional<AiInputTokenStats>& anchor,
                                                 AiProviderRequestKind kind) {
  auto projection_estimate = [&projection](std::string_view reason) {
    return unanchored_input_estimate(projection.estimated_input_tokens, projection.estimated_request_body_bytes,
                                     std::string(reason));
  };
  if (!anchor) return projection_estimate("no_provider_usage_anchor");
  if (anchor->request_kind.value_or(AiProviderRequestKind::main_trajectory) != kind)
    return projection_estimate("request_kind_changed");
  if (anchor->input_tokens == 0) return projection_estimate("provider_usage_anchor_empty");
  if (!anchor->capability_profile_fingerprint ||
      *anchor->capability_profile_fingerprint != projection.capability_profile_fingerprint)
    return projection_estimate("capability_profile_changed");
  if (!anchor->model_input_segment_count) return projection_estimate("provider_usage_anchor_missing_boundary");
  if (!anchor->model_input_prefix_fingerprint) return projection_estimate("provider_usage_anchor_missing_fingerprint");
  const std::size_t boundary = *anchor->model_input_segment_count;
  if (projection.segments.size() < boundary) return projection_estimate("model_input_shortened");
  if (segment_prefix_fingerprint(projection.segments, boundary) != *anchor->model_input_prefix_fingerprint)
    return projection_estimate(prefix_change_reason(*anchor, projection));

  std::uint64_t trailing = 0;
  for (std::size_t i = boundary; i < projection.segments.size(); ++i)
    trailing = add(trailing, projection.segments[i].estimated_tokens);
  ContextBudgetEstimate estimate;
  estimate.source = AiContextBudgetEstimateSource::provider_actual_plus_trailing_estimate;
  estimate.estimated_input_tokens = add(anchor->input_tokens, trailing);
  estimate.estimated_request_body_bytes = projection.estimated_request_body_bytes;
  estimate.baseline_input_tokens = anchor->input_tokens;
  estimate.trailing_estimated_tokens = trailing;
  estimate.prefix_reused = true;
  return estimate;
}

std::string model_input_budget_line(std::string_view session_id, std::string_view message_id,
                                    AiProviderRequestKind kind, std::string_view request_round_id,
                                    const ModelInputProjection& projection, const ContextBudgetEstimate& estimate) {
  const bool anchored = estimate.source == AiContextBudgetEstimateSource::provider_actual_plus_trailing_estimate;
  std::string line = "AI model input budget session=";
  line.append(session_id).append(" message=").append(message_id);
  line.append(" requestKind=").append(request_kind_name(kind));
  line.append(" requestRound=").append(request_round_id);
  line.append(" source=").append(anchored ? "provider_actual_plus_trailing_estimate" : "model_input_projection_estimate");
  line += " estimatedInputTokens=" + std::to_string(estimate.estimated_input_tokens);
  line += " estimatedRequestBodyBytes=" + std::to_string(estimate.estimated_request_body_bytes);
  line += " baselineInputTokens=" + std::to_string(estimate.baseline_input_tokens.value_or(0));
  line += " trailingEstimatedTokens=" + std::to_string(estimate.trailing_estimated_tokens.value_or(0));
  line += std::string(" prefixReused=") + (estimate.prefix_reused.value_or(false) ? "true" : "false");
  line += " prefixChangeReason=" + estimate.prefix_change_reason.value_or("none");
  line += " segments=" + std::to_string(projection.segments.size());
  line += " systemFingerprint=" + projection.system_fingerprint;
  line += " toolsFingerprint=" + projection.tools_fingerprint;
  line += " historyPrefixFingerprint=" + projection.history_prefix_fingerprint;
  line += " currentInputFingerprint=" + projection.current_input_fingerprint;
  line += " capabilityProfileFingerprint=" + projection.capability_profile_fingerprint;
  return line;
}

}  // namespace mirel::agent
