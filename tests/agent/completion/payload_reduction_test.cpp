#include "agent/completion/payload_reduction.h"

#include <gtest/gtest.h>

#include "agent/completion/compaction_checkpoints.h"
#include "agent/completion/context_budget_hub.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "agent/runtime/pruned_history_marker.h"
#include "core/json/writer.h"
#include "support/sse_peer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using History = std::vector<AiConversationHistoryMessage>;
using testing::SsePeer;

void add_batch(History& history, const std::string& id, std::size_t argument_chars, std::size_t result_chars) {
  json arguments = {{"path", "src/" + id + ".c"}, {"contents", std::string(argument_chars, 'w')}};
  AiRuntimeHistoryEntry::WorkspaceToolRequest request;
  request.tool_call_id = id;
  request.tool_name = "write_file";
  request.tool_calls = std::vector<WorkspaceToolCall>{{id, "write_file", arguments}};
  request.arguments = arguments;
  AiConversationHistoryMessage ask;
  ask.role = "assistant";
  ask.entry_id = "runtime:workspaceToolRequest:" + id;
  ask.content = "[mirel_ai runtime workspace tool action request]\n" +
                ::mirel::json::write_pretty(json::array({{{"name", "write_file"}, {"arguments", arguments}}}));
  ask.runtime = AiRuntimeHistoryEntry(std::move(request));
  history.push_back(std::move(ask));

  json element = {{"id", id}, {"name", "write_file"}, {"ok", true}, {"result", {{"log", std::string(result_chars, 'r')}}}};
  AiRuntimeHistoryEntry::WorkspaceToolResult result;
  result.tool_call_id = id;
  result.output = {{"toolResults", json::array({element})}};
  const json projection = *freeze_tool_result_projection(id, element);
  result.model_projection = PresentJson{true, projection};
  AiConversationHistoryMessage answer;
  answer.role = "user";
  answer.entry_id = "runtime:workspaceToolResult:" + id;
  answer.content = "[mirel_ai runtime tool results]\n" + projection["text"].get<std::string>();
  answer.runtime = AiRuntimeHistoryEntry(std::move(result));
  history.push_back(std::move(answer));
}

History tool_history() {
  History history;
  AiConversationHistoryMessage user;
  user.role = "user";
  user.entry_id = "message:u1:user";
  user.content = "write the drivers";
  history.push_back(user);
  for (int i = 0; i < 3; ++i) add_batch(history, "call" + std::to_string(i), 6000, 20000);
  add_batch(history, "last", 10, 10);
  return history;
}

TEST(PayloadReduction, PruningAloneFitsTheTriggerWithoutASummaryAndIsRecordedInTheView) {
  clear_compaction_checkpoint_cache();
  SsePeer peer(json{{"responses", {{{"style", "openai_chat"}, {"done", true},
                                    {"events", {{{"text", "Drivers written."}}, {{"finish", "stop"}}}}}}}});
  ContextBudgetRequest request;
  request.provider.base_url = peer.origin() + "/v1";
  request.provider.model = "m";
  request.provider.api_key = "sk-test";
  request.provider.context_token_limit = 16384;
  request.user_text = "go on";
  request.session_id = "s-prune";
  request.message_id = "turn1";
  request.services.loop.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
  request.services.loop.client = *http::Client::create({});
  AiTurnEventSink sink;
  CompletionState state;
  state.sink = &sink;
  History history = tool_history();
  CommittedHistoryTurn committed;
  committed.store_workspace_key = "/work/space";
  committed.session_id = "s-prune";
  committed.message_id = "turn1";
  committed.history_view = empty_history_view("s-prune");
  committed.session_document = json{{"messages", json::array()}};
  committed.committed_messages = history;
  state.committed = committed;
  std::vector<HistoryViewState> persisted;
  state.view_services.rebuild_history_view = [&persisted](std::string_view, const HistoryViewState& view,
                                                          const std::vector<json>&) -> Result<json> {
    persisted.push_back(view);
    return json{{"messages", json::array()}};
  };

  auto outcome = complete_within_context_budget(request, history, state);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  ASSERT_EQ(peer.requests().size(), 1u);  // no summary request
  const AiAgentStreamEvent* completed = nullptr;
  for (const auto& event : sink.events())
    if (event.type == "context_compaction_completed") completed = &event;
  ASSERT_NE(completed, nullptr);
  EXPECT_TRUE(completed->text->starts_with("Context compaction completed: pruned 6 older tool payload entries and "
                                           "offloaded 0 images without a summary request, estimated tokens "))
      << *completed->text;
  const json& summary = (*completed->tool_result)["modelResult"];
  EXPECT_EQ(summary["strategy"], "payload_pruning");
  EXPECT_EQ(summary["historyViewRevision"], 3u);
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].changes.size(), 3u);
  EXPECT_EQ(state.committed->history_view.revision, 3u);

  const auto& pruned = std::get<AiRuntimeHistoryEntry::WorkspaceToolResult>(*history[2].runtime);
  const std::string log = pruned.output["toolResults"][0]["result"]["log"].get<std::string>();
  EXPECT_NE(log.find("\n[mirel_ai pruned v1: 14880 middle chars"), std::string::npos);
  const auto& asked = std::get<AiRuntimeHistoryEntry::WorkspaceToolRequest>(*history[1].runtime);
  EXPECT_TRUE(is_pruned_history_marker(asked.tool_calls->front().arguments["contents"].get<std::string>()));
  // The protected last batch is untouched.
  EXPECT_EQ(std::get<AiRuntimeHistoryEntry::WorkspaceToolRequest>(*history[7].runtime).arguments["contents"], "wwwwwwwwww");
  const std::string sent = peer.requests()[0]["body"].get<std::string>();
  EXPECT_NE(sent.find("[mirel_ai pruned v1: "), std::string::npos);

  // A second pass finds its own decisions in the view and changes nothing.
  const History before = history;
  auto again = reduce_context_payload(request, history, 100000, 1, false, kRequestBodySoftLimit,
                                      CompactionReason::threshold, state);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(*again, PayloadReductionOutcome::NotReduced);
  EXPECT_EQ(history, before);
  EXPECT_EQ(state.committed->history_view.revision, 3u);
}

TEST(PayloadReduction, NothingChangesWithoutAViewOrWithAnOpenLastBatch) {
  ContextBudgetRequest request;
  request.session_id = "s";
  request.message_id = "m";
  AiTurnEventSink sink;
  CompletionState state;
  state.sink = &sink;
  History history = tool_history();
  auto outcome = reduce_context_payload(request, history, 100000, 1, false, 0, CompactionReason::threshold, state);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, PayloadReductionOutcome::NotReduced);

  CommittedHistoryTurn committed;
  committed.store_workspace_key = "/w";
  committed.history_view = empty_history_view("s");
  committed.session_document = json{{"messages", json::array()}};
  history.pop_back();  // the last request loses its result
  committed.committed_messages = history;
  state.committed = committed;
  const History before = history;
  outcome = reduce_context_payload(request, history, 100000, 1, false, 0, CompactionReason::threshold, state);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, PayloadReductionOutcome::NotReduced);
  EXPECT_EQ(history, before);
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace mirel::agent
