#pragma once
// Server-assisted web search in a model round: the program searches through the web search
// broker itself and hands the results to the model as context, for a provider that cannot
// search or when the user's settings say so. A search text longer than the broker query limit is
// first rewritten into a short query by one provider call.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/model_round/round_completion.h"
#include "agent/web_search/web_search_broker.h"

namespace mirel::agent {

inline constexpr std::size_t kBrokerQueryChars = 128;

// One provider call outside the context budget (the query rewrite), on a scratch turn.
using SingleProviderCall = std::function<Result<ProviderCallOutcome>(ModelRoundTurn& scratch,
                                                                     const BudgetCompletionRequest& request)>;

struct WebSearchCompletionServices {
  BudgetCompletion complete_within_context_budget;
  SingleProviderCall run_provider_call;
  ProviderFailureChecks checks;
};

// The round's inputs that the broker path uses: the round's request (its user text, delivery and
// tool offer are replaced) and the search text.
struct WebSearchCompletionInput {
  BudgetCompletionRequest round;
  std::string search_text;
  std::optional<std::string> notice;  // shown as "web_search.fallback" first
};

// One broker search and the follow-up completion that answers from its results, with the
// "web_search.*" events of the turn. A broker that is not usable, fails or finds nothing answers
// with a fixed text instead.
Result<ProviderCallOutcome> complete_with_web_search(ModelRoundTurn& turn, const WebSearchCompletionInput& input,
                                                     const WebSearchCompletionServices& services);

// The query of a rewrite answer (a fenced block, a "Query:" label and quotes allowed), or none
// when it is not one usable line of at most 128 characters.
std::optional<std::string> parse_rewritten_query(std::string_view answer);

// Turns one provider call of the provider call module into a SingleProviderCall.
SingleProviderCall single_provider_call(ProviderCallServices services);

}  // namespace mirel::agent
