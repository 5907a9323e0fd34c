#include "agent/model_round/round_completion.h"

namespace mirel::agent {

ProviderCallOutcome text_only_outcome(std::string text) {
  ProviderCallOutcome outcome;
  outcome.answer_chunks.push_back(std::move(text));
  return outcome;
}

std::string outcome_answer_text(const ProviderCallOutcome& outcome) {
  std::string text;
  for (const std::string& chunk : outcome.answer_chunks) text += chunk;
  return text;
}

bool is_plain_answer(const ProviderCallOutcome& outcome) {
  return !outcome.tool_calls && !outcome.subagent_delegation && !outcome.user_choice && !outcome.native_call_error;
}

}  // namespace mirel::agent
