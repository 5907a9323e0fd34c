#include "agent/completion/compaction_policy.h"

#include "agent/completion/context_estimate.h"
#include "base/hex.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/canonical.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

json blocks_json(const ContextBlockMap& blocks) {
  json out = json::object();
  for (const auto& [name, block] : blocks) {
    if (const auto* set = std::get_if<ContextBlockSet>(&block)) {
      out[name] = {{"state", "set"}, {"text", set->text}};
    } else if (const auto* unknown = std::get_if<ContextBlockUnknown>(&block)) {
      out[name] = {{"state", "unknown"}, {"reason", unknown->reason}};
    } else {
      out[name] = {{"state", "clear"}};
    }
  }
  return out;
}

std::string limit_text(bool applies, std::uint64_t limit) { return applies ? std::to_string(limit) : "none"; }

}  // namespace

std::string compaction_policy_key(const ContextBudgetRequest& request, const CompletionState& state) {
  const RequestBodyEstimate fixed = estimate_request_body_for_history(request, state, {});
  const auto& provider = request.provider;
  json automatic(nullptr);
  if (state.automatic_context) {
    const AutomaticContext& context = *state.automatic_context;
    automatic = {{"scope", context.scope_key},
                 {"blocks", blocks_json(context.blocks)},
                 {"user", optional_text(context.user_message_id)},
                 {"input", optional_text(context.additional_context)},
                 {"explicit", request.user_text},
                 {"frozen", context.prepared_user_message ? ::mirel::json::encode(*context.prepared_user_message)
                                                          : json(nullptr)}};
  }
  const json document = {{"workspace", request.workspace_key},
                         {"session", request.session_id},
                         {"turn", request.message_id},
                         {"endpoint", provider.base_url},
                         {"provider", optional_text(provider.provider_id)},
                         {"modelId", optional_text(provider.model_id)},
                         {"model", provider.model},
                         {"api", provider::api_kind_pascal_name(provider.api_kind)},
                         {"window", provider.context_token_limit},
                         {"output", provider.max_output_tokens},
                         {"reasoning", provider.reasoning_effort},
                         {"system", fixed.projection.system_fingerprint},
                         {"tools", fixed.projection.tools_fingerprint},
                         {"capabilities", fixed.projection.capability_profile_fingerprint},
                         {"current", fixed.projection.current_input_fingerprint},
                         {"automatic", std::move(automatic)}};
  auto digest = ::mirel::json::canonical_json_sha256(document);
  if (!digest.ok()) return std::string();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

Result<ContextCompactionResult> run_compaction_attempt(const ContextBudgetRequest& request,
                                                       const std::vector<AiConversationHistoryMessage>& history,
                                                       const ContextCompactionPlan& plan, bool repeat_check,
                                                       CompletionState& state) {
  const std::string key = compaction_policy_key(request, state);
  CompactionFailureMemory& memory = state.compaction_memory;
  if (repeat_check) {
    if (memory.policy_key == key) {
      if (memory.attempted || memory.failed_selection == plan.selection_identity) return fail(std::string(kNoDistinctPlanError));
    } else {
      reset_compaction_failure_memory(memory);
    }
    memory.policy_key = key;
    memory.attempted = true;
  }
  auto result = run_summary_compaction(request, history, plan, state);
  if (result.ok()) {
    if (auto committed = commit_context_compaction(request, *result, state); !committed.ok())
      result = fail(committed.error().message);
  }
  if (!result.ok()) {
    record_compaction_failure(memory, key, result.error().message);
    memory.failed_selection = plan.selection_identity;
  }
  return result;
}

Status admit_context_input(const ContextBudgetRequest& request, const ContextBudgetEstimate& estimate) {
  const ContextBudgetNumbers numbers = request_budget_numbers(request);
  const bool limits = body_limits_apply(request);
  const bool body_over = limits && estimate.estimated_request_body_bytes > kRequestBodyHardLimit;
  const bool allowed = estimate.estimated_input_tokens <= numbers.input_ceiling && !body_over;
  write_diagnostic_log(
      allowed ? "DEBUG" : "WARN",
      "AI context input admission session=" + request.session_id + " message=" + request.message_id +
          " requestKind=" + ::mirel::json::encode(request.request_kind).get<std::string>() +
          " estimatedInput=" + std::to_string(estimate.estimated_input_tokens) +
          " estimatedRequestBodyBytes=" + std::to_string(estimate.estimated_request_body_bytes) +
          " baselineInput=" + std::to_string(estimate.baseline_input_tokens.value_or(0)) +
          " trailingInput=" + std::to_string(estimate.trailing_estimated_tokens.value_or(0)) +
          " targetInput=" + std::to_string(numbers.target_input) +
          " inputCeiling=" + std::to_string(numbers.input_ceiling) +
          " requestBodySoftLimit=" + limit_text(limits, kRequestBodySoftLimit) +
          " requestBodyHardLimit=" + limit_text(limits, kRequestBodyHardLimit) +
          " admission=" + (allowed ? "allowed" : "blocked"));
  if (allowed) return {};
  if (body_over) {
    return fail("Agent context compaction failed: current request body " +
                std::to_string(estimate.estimated_request_body_bytes) + " bytes exceeds the configured transport budget " +
                std::to_string(kRequestBodyHardLimit) +
                "; no oversized request was sent. Original history is preserved. Reduce required input or adjust the "
                "context/output budget before retrying.");
  }
  return fail("Agent context compaction failed: current input " + std::to_string(estimate.estimated_input_tokens) +
              " exceeds the configured input budget " + std::to_string(numbers.input_ceiling) +
              "; no oversized request was sent. Original history is preserved. Reduce required input or adjust the "
              "context/output budget before retrying.");
}

}  // namespace mirel::agent
