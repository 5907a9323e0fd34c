#include "agent/completion/context_estimate.h"

#include <limits>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/writer.h"

namespace mirel::agent {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

RequestBodyEstimate estimate_request_body_for_history(const ContextBudgetRequest& request,
                                                      const CompletionState& state,
                                                      const std::vector<AiConversationHistoryMessage>& history) {
  const ProviderCallInput input = provider_call_input(request, state, history);
  ProviderCallBody built = build_provider_call_body(input);
  ModelInputProjection projection =
      project_model_input(request.provider.api_kind, built.body, std::move(built.capability_profile_fingerprint));
  RequestBodyEstimate estimate;
  estimate.input_tokens = projection.estimated_input_tokens;
  estimate.body_bytes = projection.estimated_request_body_bytes;
  estimate.projection = std::move(projection);
  return estimate;
}

ContextBudgetEstimate estimate_history_with_usage_anchor(const ContextBudgetRequest& request,
                                                         const CompletionState& state,
                                                         const std::vector<AiConversationHistoryMessage>& history) {
  const RequestBodyEstimate body = estimate_request_body_for_history(request, state, history);
  return estimate_from_usage_anchor(body.projection,
                                    find_usage_anchor(state.sink->events(), request.request_kind,
                                                      request.persisted_stats),
                                    request.request_kind);
}

ContextBudgetNumbers request_budget_numbers(const ContextBudgetRequest& request) {
  return context_budget_numbers(request.provider.context_token_limit, request.provider.max_output_tokens,
                                request.provider.api_kind);
}

void log_compaction_budget(const ContextBudgetRequest& request, std::string_view phase, std::uint64_t fixed_input,
                           std::optional<std::uint64_t> estimated_after) {
  const ContextBudgetNumbers numbers = request_budget_numbers(request);
  const bool anthropic = request.provider.api_kind == provider::ApiKind::AnthropicMessages;
  write_diagnostic_log(
      "DEBUG", "AI context compaction budget session=" + request.session_id + " message=" + request.message_id +
                   " phase=" + std::string(phase) + " window=" + std::to_string(request.provider.context_token_limit) +
                   " targetInput=" + std::to_string(numbers.target_input) + " transmittedOutputCap=" +
                   (anthropic ? std::to_string(request.provider.max_output_tokens) : std::string("omitted")) +
                   " fixedInput=" + std::to_string(fixed_input) +
                   " estimatedAfter=" + (estimated_after ? std::to_string(*estimated_after) : "unavailable"));
}

}  // namespace mirel::agent
