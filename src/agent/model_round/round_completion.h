#pragma once
// What a model round hands to the completion that keeps a request inside the model's context
// window (the context budget hub), the turn state the round works on, and the outcome of a
// round that is answered with a fixed text instead of a provider call.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/completion/provider_call.h"
#include "agent/history/history_recovery.h"
#include "agent/history/history_view_commit.h"
#include "agent/provider/request_payloads/request_body.h"
#include "agent/provider/request_payloads/tool_descriptions.h"
#include "agent/provider/request_payloads/tools_payload.h"
#include "agent/provider/turn_provider/resolved_provider.h"
#include "agent/records/chat_request.h"
#include "agent/records/input_token_stats.h"
#include "agent/runtime/generation_registry.h"
#include "base/result.h"

namespace mirel::agent {

// The native tool offer of one completion.
struct CompletionToolOffer {
  std::optional<provider::ToolChoiceMode> tool_choice;  // none: no native tools
  std::optional<provider::WorkspaceToolScope> scope;
  bool writes_allowed = false;
  bool web_search_allowed = false;  // the broker-backed `web_search` tool
  bool subagents_allowed = false;
  std::vector<provider::PluginToolOffer> plugin_tools;
  bool image_generation_allowed = false;

  // The same offer with every native tool withdrawn.
  static CompletionToolOffer none() { return {}; }
};

// One completion within the context budget, as a round asks for it.
struct BudgetCompletionRequest {
  provider::ResolvedProviderConfig provider;
  std::string user_text;
  std::vector<AiImageAttachment> images;
  std::vector<AiConversationHistoryMessage> history;
  std::string extra_input;
  std::string system_prompt;
  bool english = false;
  std::string workspace_key;
  std::string session_id;
  std::string message_id;
  AnswerMode delivery = AnswerMode::live;
  bool provider_web_search = false;
  CompletionToolOffer tools;
  AiProviderRequestKind request_kind = AiProviderRequestKind::main_trajectory;
  std::optional<AiInputTokenStats> persisted_stats;
  bool explicit_compaction = false;
  GenerationHandle generation;
};

// The turn state a round reads and writes; owned by the turn and used on its thread only.
struct ModelRoundTurn {
  AiTurnEventSink* sink = nullptr;  // the turn's events; never null
  // The committed history (present exactly when the session lives in a workspace session store).
  CommittedHistoryTurn committed;
  // Whether the round asks the generation registry for other generations of the session.
  bool check_generation_registry = false;
  // The per-turn observation cache, and the flag that the recovery notice was shown this turn.
  ObservationRecoveryTurn observations;
};

// The context budget hub: one provider completion with compaction, admission and the one
// overflow retry. "AI generation cancelled" when the generation was cancelled.
using BudgetCompletion = std::function<Result<ProviderCallOutcome>(ModelRoundTurn& turn,
                                                                   const BudgetCompletionRequest& request)>;

// How provider failure texts are classified (each test takes the failure text).
struct ProviderFailureChecks {
  std::function<bool(std::string_view)> image_input_unsupported;
  std::function<bool(std::string_view)> native_tools_unsupported;
  std::function<bool(std::string_view)> provider_overloaded;
  // `broad`: the round asked the provider to search the web.
  std::function<bool(bool broad, std::string_view)> needs_web_search_fallback;
};

// An outcome of one answer text and nothing else.
ProviderCallOutcome text_only_outcome(std::string text);

// The answer chunks joined without separator.
std::string outcome_answer_text(const ProviderCallOutcome& outcome);

// No tool calls, subagent delegation, user choice or native call error.
bool is_plain_answer(const ProviderCallOutcome& outcome);

}  // namespace mirel::agent
