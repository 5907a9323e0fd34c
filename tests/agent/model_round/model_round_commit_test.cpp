#include "agent/model_round/model_round_commit.h"

#include <gtest/gtest.h>

#include <deque>

#include "agent/history/history_view.h"

namespace mirel::agent {
namespace {

using json::Value;

ProviderCallOutcome answer(std::string text) { return text_only_outcome(std::move(text)); }

AiConversationHistoryMessage message(std::string role, std::string content, std::optional<std::string> entry_id) {
  AiConversationHistoryMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.entry_id = std::move(entry_id);
  return m;
}

// A round whose completions within the context budget answer from a script and are recorded.
struct ScriptedRound {
  ModelRoundInput input;
  provider::ResolvedProviderConfig& provider = input.request.provider;
  AiTurnEventSink sink;
  ModelRoundTurn turn;
  ModelRoundServices services;
  std::deque<Result<ProviderCallOutcome>> script;
  std::vector<BudgetCompletionRequest> requests;
  std::function<void()> after_each_call;

  ScriptedRound() {
    provider.model = "m";
    provider.api_kind = provider::ApiKind::OpenAiResponses;
    provider.web_search = true;
    turn.sink = &sink;
    input.request.user_text = "what changed?";
    input.search_text = "what changed?";
    input.request.english = true;
    input.request.session_id = "s1";
    input.request.message_id = "m1";
    input.request.workspace_key = "/w";
    input.web_search_mode = WebSearchMode::on;
    input.may_search = true;
    input.request.tools.tool_choice = provider::ToolChoiceMode::Auto;
    input.request.tools.image_generation_allowed = true;
    input.request.generation = std::make_shared<Generation>();
    services.registry = nullptr;
    services.completion.complete_within_context_budget = [this](ModelRoundTurn&, const BudgetCompletionRequest& request) {
      requests.push_back(request);
      if (after_each_call) after_each_call();
      if (script.empty()) return Result<ProviderCallOutcome>(fail("script exhausted"));
      auto next = std::move(script.front());
      script.pop_front();
      return next;
    };
    services.completion.checks.image_input_unsupported = [](std::string_view e) { return e.find("image_url") != std::string_view::npos; };
    services.completion.checks.native_tools_unsupported = [](std::string_view e) { return e.find("tool_choice") != std::string_view::npos; };
    services.completion.checks.provider_overloaded = [](std::string_view) { return false; };
    services.completion.checks.needs_web_search_fallback = [](bool, std::string_view e) {
      return e.find("web_search unsupported") != std::string_view::npos;
    };
  }
  void use_broker(std::string fallback_mode) {
    AiWebSearchBrokerConfig broker;
    broker.enabled = true;
    broker.base_url = "http://127.0.0.1:9";
    broker.fallback_mode = std::move(fallback_mode);
    provider.web_search_broker = broker;
  }
  Result<ProviderCallOutcome> run() { return commit_model_round(turn, input, services); }
  std::vector<std::string> event_types() const {
    std::vector<std::string> out;
    for (const auto& event : sink.events()) out.push_back(event.type);
    return out;
  }
};

const std::string kNoWebResults =
    "This turn did not receive usable web search results, so online verification cannot be completed.";

TEST(ModelRound, ImagesTheModelCannotTakeAreRefusedWithoutACall) {
  ScriptedRound round;
  round.input.request.images.push_back({std::nullopt, "image/png", "data:image/png;base64,AA=="});
  auto outcome = round.run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome_answer_text(*outcome),
            "The selected model does not have image input enabled, so it cannot analyze this image. Switch to an "
            "image-capable model or ask the Agent to continue with curve values, text, or other non-image data.");
  EXPECT_TRUE(round.requests.empty());

  // The provider refusing the image format answers with its own notice, then the usual checks.
  ScriptedRound rejected;
  rejected.provider.supports_images = true;
  rejected.input.web_search_mode = WebSearchMode::off;
  rejected.script.push_back(fail("400 image_url: unknown variant"));
  auto notice = rejected.run();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(outcome_answer_text(*notice).starts_with("The current Provider endpoint does not accept the image format"));
}

TEST(ModelRound, RoutesWebSearchByModeBrokerAndApi) {
  // Mode 0, chat API, usable broker, fallback when the provider cannot search.
  ScriptedRound intent;
  intent.use_broker("whenProviderSearchUnavailable");
  intent.provider.api_kind = provider::ApiKind::OpenAiChat;
  intent.input.web_search_mode = WebSearchMode::automatic;
  intent.input.search_text = "latest release notes of clangd";
  auto routed = intent.run();  // straight to the broker, which is not reachable here
  ASSERT_TRUE(routed);
  EXPECT_TRUE(outcome_answer_text(*routed).starts_with("Server-assisted web search failed: Unable to connect"));
  EXPECT_TRUE(intent.requests.empty());

  ScriptedRound local;
  local.use_broker("whenProviderSearchUnavailable");
  local.provider.api_kind = provider::ApiKind::OpenAiChat;
  local.input.web_search_mode = WebSearchMode::automatic;
  local.input.search_text = "explain this function";
  local.script.push_back(answer("It adds."));
  ASSERT_TRUE(local.run());
  ASSERT_EQ(local.requests.size(), 1u);
  EXPECT_FALSE(local.requests[0].provider_web_search);
  EXPECT_TRUE(local.requests[0].tools.web_search_allowed);
  EXPECT_EQ(local.requests[0].delivery, AnswerMode::live);

  // Mode 2 never searches and never verifies.
  ScriptedRound off;
  off.use_broker("alwaysForWebSearchRequests");
  off.input.web_search_mode = WebSearchMode::off;
  off.input.search_text = "search the web";
  off.script.push_back(answer("I cannot search the web."));
  auto plain = off.run();
  ASSERT_TRUE(plain);
  EXPECT_EQ(outcome_answer_text(*plain), "I cannot search the web.");
  ASSERT_EQ(off.requests.size(), 1u);
  EXPECT_FALSE(off.requests[0].provider_web_search);
}

TEST(ModelRound, ProviderSearchedAnswersNeedLinks) {
  // A link anywhere is enough, even beside a claim that it cannot search.
  ScriptedRound linked;
  linked.script.push_back(answer("I cannot search, but https://x.example says so"));
  ASSERT_TRUE(linked.run());
  EXPECT_EQ(linked.requests.size(), 1u);
  EXPECT_TRUE(linked.requests[0].provider_web_search);
  EXPECT_EQ(linked.requests[0].delivery, AnswerMode::silent);

  // A tool call is not verified.
  ScriptedRound tool;
  ProviderCallOutcome call;
  call.tool_calls = std::vector<WorkspaceToolCall>{{"c1", "read_file", Value::object()}};
  tool.script.push_back(call);
  ASSERT_TRUE(tool.run());
  EXPECT_EQ(tool.requests.size(), 1u);

  // No link and no broker: one reminder retry, then the fixed answer.
  ScriptedRound reminder;
  reminder.script.push_back(answer("Let me search that."));
  reminder.script.push_back(answer("Still nothing."));
  auto fixed = reminder.run();
  ASSERT_TRUE(fixed);
  EXPECT_EQ(outcome_answer_text(*fixed), kNoWebResults);
  ASSERT_EQ(reminder.requests.size(), 2u);
  const BudgetCompletionRequest& retry = reminder.requests[1];
  EXPECT_EQ(retry.request_kind, AiProviderRequestKind::web_search_fallback);
  EXPECT_TRUE(retry.user_text.starts_with("what changed?\n\nDo not answer that you support web search"));
  EXPECT_FALSE(retry.tools.image_generation_allowed);
  EXPECT_TRUE(retry.provider_web_search);

  // Cancellation after a successful retry fails the round.
  ScriptedRound cancelled;
  cancelled.script.push_back(answer("no links"));
  cancelled.script.push_back(answer("https://x.example"));
  cancelled.after_each_call = [&cancelled] {
    if (cancelled.requests.size() == 2) cancelled.input.request.generation->token.cancel();
  };
  EXPECT_EQ(cancelled.run().error().message, "AI generation cancelled");
}

TEST(ModelRound, NativeToolRefusalsRetryOnceWithoutTools) {
  ScriptedRound round;
  round.input.web_search_mode = WebSearchMode::off;
  round.input.request.tools.writes_allowed = true;
  round.script.push_back(fail("tool_choice is not supported"));
  round.script.push_back(answer("done"));
  auto outcome = round.run();
  ASSERT_TRUE(outcome);
  ASSERT_EQ(round.requests.size(), 2u);
  EXPECT_FALSE(round.requests[1].tools.tool_choice);
  EXPECT_FALSE(round.requests[1].tools.writes_allowed);

  // Without a tool offer the refusal is the round's error.
  ScriptedRound no_tools;
  no_tools.input.web_search_mode = WebSearchMode::off;
  no_tools.input.request.tools = CompletionToolOffer::none();
  no_tools.script.push_back(fail("tool_choice is not supported"));
  EXPECT_EQ(no_tools.run().error().message, "tool_choice is not supported");

  // A reminder retry refused while no tools were offered is returned unchanged.
  ScriptedRound retry;
  retry.input.request.tools = CompletionToolOffer::none();
  retry.script.push_back(answer("no links"));
  retry.script.push_back(fail("tool_choice is not supported"));
  EXPECT_EQ(retry.run().error().message, "tool_choice is not supported");
  EXPECT_EQ(retry.requests.size(), 2u);
}

TEST(ModelRound, CommittedHistoryWithoutChangesCommitsNothing) {
  ScriptedRound round;
  round.input.web_search_mode = WebSearchMode::off;
  round.turn.committed.store_workspace_key = "/w";
  round.turn.committed.session_id = "s1";
  round.turn.committed.message_id = "m1";
  round.turn.committed.history_view = empty_history_view("s1");
  round.turn.committed.session_document = Value{{"messages", Value::array()}};
  round.input.request.history = {message("user", "hi", "u1"), message("assistant", "hello", "a1")};
  round.turn.committed.committed_messages = round.input.request.history;
  // A pending entry the committed messages lack stays out.
  round.turn.committed.pending_input = PendingProviderInput{};
  round.turn.committed.pending_input->entries.emplace_back("anchor", message("user", "extra", "x1"));
  int commits = 0;
  round.services.view_commit.rebuild_history_view = [&commits](std::string_view, const HistoryViewState&,
                                                                const std::vector<Value>&) -> Result<Value> {
    ++commits;
    return Value::object();
  };
  round.script.push_back(answer("ok"));
  ASSERT_TRUE(round.run());
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(round.turn.committed.history_view.revision, 0u);
  EXPECT_EQ(round.requests[0].history.size(), 2u);
  EXPECT_EQ(round.event_types(), std::vector<std::string>{});
}

TEST(ModelRound, LegacyCompactionIsImportedOnceOrIgnored) {
  auto run_with = [](Value model_result, bool prefix_closed) {
    auto round = std::make_unique<ScriptedRound>();
    round->input.web_search_mode = WebSearchMode::off;
    round->turn.committed.store_workspace_key = "/w";
    round->turn.committed.session_id = "s1";
    round->turn.committed.message_id = "m1";
    round->turn.committed.history_view = empty_history_view("s1");
    round->turn.committed.session_document =
        Value{{"messages",
               {{{"toolEvents", {{{"eventType", "context_compaction_completed"}, {"modelResult", model_result}}}}}}}};
    round->input.request.history = {message("user", "old question", "u0"), message("assistant", "old answer", "a0"),
                            message("user", "new question", "u1")};
    round->turn.committed.committed_messages = round->input.request.history;
    round->services.history_prefix_is_closed = [prefix_closed](const std::vector<AiConversationHistoryMessage>&) {
      return prefix_closed;
    };
    round->services.view_commit.rebuild_history_view = [](std::string_view, const HistoryViewState&,
                                                          const std::vector<Value>&) -> Result<Value> {
      return Value{{"messages", Value::array()}};
    };
    round->script.push_back(answer("ok"));
    EXPECT_TRUE(round->run());
    return round;
  };
  Value imported = {{"schema", "mirel_ai_context_compaction_v1"}, {"firstKeptEntryId", "u1"}, {"summary", "Earlier: Q&A."}};
  auto compacted = run_with(imported, true);
  ASSERT_EQ(compacted->turn.committed.history_view.changes.size(), 1u);
  const HistoryViewChange& change = compacted->turn.committed.history_view.changes[0];
  EXPECT_EQ(change.kind, ChangeKind::compact);
  EXPECT_EQ(change.legacy_checkpoint_id->size(), 64u);
  ASSERT_EQ(compacted->requests[0].history.size(), 2u);  // the checkpoint, then the kept message
  EXPECT_EQ(compacted->requests[0].history[1].entry_id, "u1");
  EXPECT_EQ(compacted->event_types(), std::vector<std::string>{"meta"});
  EXPECT_EQ(compacted->sink.events()[0].text, "Historical context recovered; unavailable evidence was isolated.");

  for (Value ignored : {Value{{"schema", "mirel_ai_context_compaction_v1"}, {"firstKeptEntryId", "u0"}, {"summary", "s"}},
                        Value{{"schema", "mirel_ai_context_compaction_v1"}, {"firstKeptEntryId", "u1"}, {"summary", " "}}}) {
    auto round = run_with(ignored, true);
    ASSERT_EQ(round->turn.committed.history_view.changes.size(), 1u);
    EXPECT_EQ(round->turn.committed.history_view.changes[0].kind, ChangeKind::legacy_checkpoint_ignored);
    EXPECT_EQ(round->requests[0].history.size(), 3u);
  }
  EXPECT_EQ(run_with(imported, false)->turn.committed.history_view.changes[0].kind,
            ChangeKind::legacy_checkpoint_ignored);
  EXPECT_TRUE(run_with(Value{{"schema", "other"}}, true)->turn.committed.history_view.changes.empty());
}

}  // namespace
}  // namespace mirel::agent
