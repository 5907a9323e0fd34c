#pragma once
// One model round of an agent turn. The turn driver calls `commit_model_round` once per round;
// the round
//  1. makes the provider-visible history: from the session's committed history (tool batches
//     recovered and verified, a legacy context compaction imported, the history view committed),
//     or by observation recovery for a session without a session store;
//  2. refuses images that the model cannot take, without a provider call;
//  3. routes web search through the provider, through the search broker, or not at all;
//  4. runs the completion through the context budget hub;
//  5. handles refusals of images, native tools and web search, and checks that an answer that was
//     to search the web brings links: one reminder retry, then the broker or a fixed answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/history/history_view.h"
#include "agent/history/image_observations.h"
#include "agent/model_round/round_completion.h"
#include "agent/model_round/web_search_completion.h"
#include "agent/runtime/generation_registry.h"
#include "agent/web_search/web_search_phrases.h"
#include "core/json/value.h"

namespace mirel::agent {

// What the session catalog decided for one tool batch of the committed history: the recorded
// change and the messages that replace the batch.
struct ToolBatchReplacement {
  HistoryViewChange change;
  std::vector<AiConversationHistoryMessage> messages;
};

// (batch, committed session document, message id, no other generation of the session is running)
// → none when the batch stays as it is.
using RecoverToolBatch = std::function<Result<std::optional<ToolBatchReplacement>>(
    const std::vector<AiConversationHistoryMessage>& batch, const json::Value& session_document,
    std::string_view message_id, bool no_other_generation)>;

struct ModelRoundServices {
  // The completions and failure checks, shared with the broker path.
  WebSearchCompletionServices completion;
  RecoverToolBatch recover_tool_batch;
  // Whether user guidance waits for the running generation (workspace key, session, message).
  std::function<bool(std::string_view, std::string_view, std::string_view)> generation_has_pending_guidance;
  // Whether a history prefix ends outside any open tool batch.
  std::function<bool(const std::vector<AiConversationHistoryMessage>& prefix)> history_prefix_is_closed;
  SessionImageServices images;
  HistoryViewCommitServices view_commit;
  const GenerationRegistry* registry = &GenerationRegistry::shared();
};

// One round as the driver asks for it: the main completion's request (its history is the
// driver's; provider web search and the broker tool offer are decided here) and the web search
// inputs.
struct ModelRoundInput {
  BudgetCompletionRequest request;
  WebSearchMode web_search_mode = WebSearchMode::automatic;
  std::string search_text;  // the user's original request: intent test and broker query
  bool may_search = false;
};

Result<ProviderCallOutcome> commit_model_round(ModelRoundTurn& turn, const ModelRoundInput& input,
                                               const ModelRoundServices& services);

// The fixed answer for images the model cannot take (`rejected_by_provider`: the endpoint refused
// the image format).
ProviderCallOutcome image_input_unavailable_outcome(bool english, bool rejected_by_provider);

// The provider-visible history of the round (step 1 above), committing what it decided.
Result<std::vector<AiConversationHistoryMessage>> prepare_round_history(ModelRoundTurn& turn,
                                                                        const ModelRoundInput& input,
                                                                        const ModelRoundServices& services);

}  // namespace mirel::agent
