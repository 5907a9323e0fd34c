#include "agent/completion/context_budget_hub.h"

#include <gtest/gtest.h>

#include "agent/completion/compaction_checkpoints.h"
#include "agent/completion/compaction_records.h"
#include "agent/completion/context_summary.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "support/sse_peer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;
using testing::SsePeer;
using History = std::vector<AiConversationHistoryMessage>;

json answer(const std::string& text) {
  return {{"style", "openai_chat"},
          {"done", true},
          {"events", {{{"text", text}}, {{"usage", {{"prompt_tokens", 100}, {"completion_tokens", 5}}}},
                      {{"finish", "stop"}}}}};
}
json overflow() {
  return {{"status", 400}, {"body", R"({"error":{"code":"context_length_exceeded","message":"too long"}})"}};
}

// Plain conversation turns of about `words` words each, with entry ids.
History long_history(std::size_t turns, std::size_t words) {
  History history;
  for (std::size_t i = 0; i < turns; ++i) {
    AiConversationHistoryMessage message;
    message.role = i % 2 == 0 ? "user" : "assistant";
    message.entry_id = "message:m" + std::to_string(i) + ":" + message.role;
    for (std::size_t w = 0; w < words; ++w) message.content += "word" + std::to_string((i * 7 + w) % 97) + " ";
    history.push_back(std::move(message));
  }
  return history;
}

struct Turn {
  ContextBudgetRequest request;
  AiTurnEventSink sink;
  CompletionState state;

  Turn(const SsePeer& peer, std::string session, std::uint64_t window) {
    request.provider.api_kind = ApiKind::OpenAiChat;
    request.provider.base_url = peer.origin() + "/v1";
    request.provider.model = "m";
    request.provider.api_key = "sk-test";
    request.provider.context_token_limit = window;
    request.provider.max_output_tokens = 1024;
    request.user_text = "continue please";
    request.session_id = std::move(session);
    request.message_id = "turn1";
    request.services.loop.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
    request.services.loop.client = *http::Client::create({});
    state.sink = &sink;
  }
  std::vector<const AiAgentStreamEvent*> events_of(std::string_view type) const {
    std::vector<const AiAgentStreamEvent*> out;
    for (const auto& event : sink.events())
      if (event.type == type) out.push_back(&event);
    return out;
  }
};

bool is_summary_request(const json& request) {
  const json body = json::parse(request["body"].get<std::string>());
  return body["messages"][0]["content"] == std::string(kSummarySystemPrompt);
}
std::size_t summary_requests(const SsePeer& peer) {
  std::size_t count = 0;
  for (const auto& request : peer.requests()) count += is_summary_request(request) ? 1 : 0;
  return count;
}
json last_body(const SsePeer& peer) {
  const json requests = peer.requests();
  return json::parse(requests.back()["body"].get<std::string>());
}

TEST(ContextBudgetHub, ProactiveCompactionSummarisesOlderHistoryAndLaterCallsReuseTheCheckpoint) {
  clear_compaction_checkpoint_cache();
  SsePeer peer(json{{"responses", {answer("## Goal\nKeep the parser work going.")}}});
  Turn turn(peer, "s-proactive", 8192);
  History history = long_history(40, 120);
  auto outcome = complete_within_context_budget(turn.request, history, turn.state);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;

  auto started = turn.events_of("context_compaction_started");
  auto completed = turn.events_of("context_compaction_completed");
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(started[0]->text, "Context compaction started: threshold.");
  EXPECT_EQ(started[0]->tool_call_id, "context-compaction-turn1-threshold");
  EXPECT_TRUE(completed[0]->text->starts_with("Context compaction completed: summarized ")) << *completed[0]->text;
  const json& summary = (*completed[0]->tool_result)["modelResult"];
  EXPECT_EQ(summary["schema"], "mirel_ai_context_compaction_v1");
  EXPECT_EQ(summary["reason"], "threshold");
  EXPECT_LT(summary["estimatedTokensAfter"].get<std::uint64_t>(), summary["tokensBefore"].get<std::uint64_t>());

  ASSERT_FALSE(history.empty());
  EXPECT_TRUE(history[0].content.starts_with("[mirel_ai context checkpoint]\n")) << history[0].content;
  EXPECT_TRUE(history[0].entry_id->starts_with("context-summary:"));
  const std::size_t summaries = summary_requests(peer);
  EXPECT_GE(summaries, 1u);
  const json first_summary = json::parse(peer.requests()[0]["body"].get<std::string>());
  EXPECT_TRUE(first_summary["messages"][1]["content"].get<std::string>().starts_with("<conversation>\n"));
  const json sent = last_body(peer);
  EXPECT_TRUE(sent["messages"][1]["content"].get<std::string>().starts_with("[mirel_ai context checkpoint]"));

  // A later request of the session (no history view) starts from the cached checkpoint.
  Turn later(peer, "s-proactive", 8192);
  later.request.message_id = "turn2";
  History again = long_history(40, 120);
  auto second = complete_within_context_budget(later.request, again, later.state);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(summary_requests(peer), summaries);
  EXPECT_TRUE(again[0].content.starts_with("[mirel_ai context checkpoint]"));
  EXPECT_TRUE(later.events_of("context_compaction_started").empty());
}

TEST(ContextBudgetHub, WithAHistoryViewTheCompactionIsRecordedAsACompactDecision) {
  clear_compaction_checkpoint_cache();
  SsePeer peer(json{{"responses", {answer("## Goal\nKeep going.")}}});
  Turn turn(peer, "s-view", 8192);
  History history = long_history(40, 120);
  CommittedHistoryTurn committed;
  committed.store_workspace_key = "/work/space";
  committed.session_id = "s-view";
  committed.message_id = "turn1";
  committed.history_view = empty_history_view("s-view");
  committed.session_document = json{{"messages", json::array()}};
  committed.committed_messages = history;
  turn.state.committed = committed;
  std::vector<json> view_events;
  turn.state.view_services.rebuild_history_view = [](std::string_view, const HistoryViewState&,
                                                     const std::vector<json>&) -> Result<json> {
    return json{{"messages", json::array()}};
  };
  turn.state.view_services.build_event = [](std::string_view type, std::string_view, std::string_view,
                                            const json& result) { return json{{"type", type}, {"toolResult", result}}; };
  turn.state.view_services.push_stream_event = [&view_events](const json& event) { view_events.push_back(event); };

  auto outcome = complete_within_context_budget(turn.request, history, turn.state);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  const auto& view = turn.state.committed->history_view;
  ASSERT_EQ(view.changes.size(), 1u);
  EXPECT_EQ(view.changes[0].kind, ChangeKind::compact);
  EXPECT_TRUE(view.changes[0].replacement[0].content.starts_with("[mirel_ai context checkpoint]"));
  ASSERT_EQ(view_events.size(), 1u);
  EXPECT_EQ(view_events[0]["type"], "history_view_committed");
  auto completed = turn.events_of("context_compaction_completed");
  ASSERT_EQ(completed.size(), 1u);
  const json& summary = (*completed[0]->tool_result)["modelResult"];
  EXPECT_EQ(summary["schema"], "mirel_ai_context_compaction_v2");
  EXPECT_EQ(summary["historyViewRevision"], 1u);
  // Sessions with a view leave the checkpoint cache alone.
  EXPECT_TRUE(cached_compaction_checkpoints(compaction_checkpoint_key("s-view", ApiKind::OpenAiChat, "m")).empty());
}

TEST(ContextBudgetHub, OneOverflowGivesExactlyOneCompactAndRetry) {
  clear_compaction_checkpoint_cache();
  SsePeer peer(json{{"responses", {overflow(), answer("## Goal\nsummary"), answer("Done.")}}});
  Turn turn(peer, "s-overflow-once", 16384);
  History history = long_history(16, 120);
  auto outcome = complete_within_context_budget(turn.request, history, turn.state);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->answer_chunks, std::vector<std::string>{"Done."});
  ASSERT_EQ(turn.events_of("context_compaction_started").size(), 1u);
  EXPECT_EQ(turn.events_of("context_compaction_started")[0]->text,
            "Context compaction started: provider_context_limit.");
  EXPECT_EQ(turn.events_of("context_compaction_completed").size(), 1u);
  EXPECT_EQ(peer.requests().size(), 3u);
  EXPECT_EQ(summary_requests(peer), 1u);
}

TEST(ContextBudgetHub, SecondOverflowFailsAndStreamedTextIsNeverRetried) {
  {
    clear_compaction_checkpoint_cache();
    SsePeer peer(json{{"responses", {overflow(), answer("## Goal\nsummary"), overflow()}}});
    Turn turn(peer, "s-overflow-twice", 16384);
    History history = long_history(16, 120);
    auto outcome = complete_within_context_budget(turn.request, history, turn.state);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, std::string(kOverflowRetryFailedError));
    auto failed = turn.events_of("context_compaction_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->text, "Context compaction failed: " + std::string(kOverflowRetryFailedError));
    EXPECT_EQ(failed[0]->tool_ok, false);
    EXPECT_EQ(peer.requests().size(), 3u);
  }
  {
    json streamed = {{"style", "openai_chat"},
                     {"events", {{{"text", "partial answer"}},
                                 {{"error", {{"code", "context_length_exceeded"}, {"message", "prompt is too long"}}}}}}};
    SsePeer peer(json{{"responses", {streamed, answer("never")}}});
    Turn turn(peer, "s-overflow-streamed", 16384);
    History history = long_history(16, 120);
    auto outcome = complete_within_context_budget(turn.request, history, turn.state);
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().message, std::string(kOverflowRetryFailedError));
    EXPECT_TRUE(turn.events_of("context_compaction_started").empty());
    EXPECT_EQ(peer.requests().size(), 1u);
  }
}

TEST(ContextBudgetHub, RequestsThatCannotFitAreRefusedBeforeAnythingIsSent) {
  {
    SsePeer peer(json{{"responses", {answer("never")}}});
    Turn turn(peer, "s-anthropic", 4096);
    turn.request.provider.api_kind = ApiKind::AnthropicMessages;
    turn.request.provider.max_output_tokens = 8192;
    History history;
    auto outcome = complete_within_context_budget(turn.request, history, turn.state);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().message.starts_with("Agent context compaction failed: current input "))
        << outcome.error().message;
    EXPECT_NE(outcome.error().message.find(" exceeds the configured input budget 0; no oversized request was sent. "
                                           "Original history is preserved."),
              std::string::npos);
    EXPECT_EQ(peer.requests().size(), 0u);
  }
  {
    SsePeer peer(json{{"responses", {answer("never")}}});
    Turn turn(peer, "s-managed", 200000);
    turn.request.provider.api_key = "mirel_ai_account_runtime_credential_v1";
    turn.request.provider.supports_images = true;
    AiImageAttachment image;
    image.mime_type = "image/png";
    image.data_url = "data:image/png;base64," + std::string(12 * 1024 * 1024 + 4096, 'A');
    turn.request.images.push_back(image);
    History history;
    auto outcome = complete_within_context_budget(turn.request, history, turn.state);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().message.starts_with("Agent context compaction failed: current request body "))
        << outcome.error().message.substr(0, 300);
    EXPECT_NE(outcome.error().message.find("bytes exceeds the configured transport budget 12582912; no oversized "
                                           "request was sent."),
              std::string::npos);
    EXPECT_EQ(peer.requests().size(), 0u);
  }
}

TEST(ContextBudgetHub, CheckpointCacheEmptiesBeforeTheHundredAndTwentyNinthConversation) {
  clear_compaction_checkpoint_cache();
  const std::vector<CompactionCheckpoint> checkpoints{SummaryCheckpoint{"s", "id:x", std::string("x")}};
  for (int i = 0; i < 128; ++i) remember_compaction_checkpoints("k" + std::to_string(i), checkpoints);
  remember_compaction_checkpoints("k5", checkpoints);  // a known key never clears
  EXPECT_EQ(cached_compaction_checkpoints("k0").size(), 1u);
  remember_compaction_checkpoints("k128", checkpoints);
  EXPECT_TRUE(cached_compaction_checkpoints("k0").empty());
  EXPECT_EQ(cached_compaction_checkpoints("k128").size(), 1u);

  // Applied in order: the second matches a message the first kept; a missing boundary changes nothing.
  History history = long_history(6, 3);
  const std::vector<CompactionCheckpoint> chain{
      SummaryCheckpoint{"first", "", history[2].entry_id},
      SummaryCheckpoint{"second", "", history[4].entry_id},
      SummaryCheckpoint{"gone", "", std::string("message:edited:user")}};
  History applied = apply_compaction_checkpoints(chain, history);
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_TRUE(applied[0].content.ends_with("second"));
  EXPECT_EQ(applied[1].entry_id, history[4].entry_id);
}

}  // namespace
}  // namespace mirel::agent
