#include "agent/completion/payload_reduction.h"

#include <gtest/gtest.h>

#include "agent/completion/compaction_checkpoints.h"
#include "agent/completion/context_budget_hub.h"
#include "agent/history/history_recovery_support.h"
#include "agent/history/history_view_projection.h"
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

// The committed history of a session with a store and an empty view.
CommittedHistoryTurn committed_turn(const std::string& session, const History& history) {
  CommittedHistoryTurn committed;
  committed.store_workspace_key = "/work/space";
  committed.session_id = session;
  committed.message_id = "turn1";
  committed.history_view = empty_history_view(session);
  committed.session_document = json{{"messages", json::array()}};
  committed.committed_messages = history;
  return committed;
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
  state.committed = committed_turn("s-prune", history);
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

TEST(PayloadReduction, OlderObservationImagesAreOffloadedOncePerImage) {
  ContextBudgetRequest request;
  request.provider.base_url = "http://127.0.0.1:9/v1";
  request.provider.model = "m";
  request.provider.supports_images = true;
  request.session_id = "s-img";
  request.message_id = "turn";
  AiTurnEventSink sink;
  CompletionState state;
  state.sink = &sink;
  History history = tool_history();
  state.committed = committed_turn("s-img", history);
  state.view_services.rebuild_history_view = [](std::string_view, const HistoryViewState&,
                                                const std::vector<json>&) -> Result<json> { return json::object(); };
  // Two observation messages with images follow the first result; a third has no image.
  const auto source = history_source_ref(history[2]);
  ASSERT_TRUE(source.ok());
  const std::string key = recovery_cache_key("s-img", true, source->entry_id, source->digest);
  std::vector<AiConversationHistoryMessage> observations;
  for (int i = 0; i < 3; ++i) {
    AiConversationHistoryMessage observation;
    observation.role = "user";
    observation.entry_id = "runtime:toolImageObservation:call0:" + std::to_string(i);
    observation.content = "[image]";
    if (i < 2) observation.images.push_back({std::nullopt, "image/png", "data:image/png;base64,AAAA"});
    observations.push_back(observation);
  }
  state.observation_cache[key] = observations;
  history.insert(history.begin() + 3, observations.begin(), observations.end());

  auto outcome = reduce_context_payload(request, history, 100000, 1, false, 0, CompactionReason::explicit_request, state);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(*outcome, PayloadReductionOutcome::Reduced);
  std::vector<std::uint32_t> occurrences;
  for (const auto& change : state.committed->history_view.changes) {
    if (change.kind != ChangeKind::omit_image) continue;
    EXPECT_EQ(change.scope, "compaction_offload");
    occurrences.push_back(change.occurrence.value_or(99));
  }
  EXPECT_EQ(occurrences, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(history[3].content, std::string(kOffloadedImageNote));
  EXPECT_TRUE(history[3].images.empty());
  EXPECT_EQ(history[5].content, "[image]");
  EXPECT_EQ(state.observation_cache[key][1].content, std::string(kOffloadedImageNote));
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

  history.pop_back();  // the last request loses its result
  state.committed = committed_turn("s", history);
  const History before = history;
  outcome = reduce_context_payload(request, history, 100000, 1, false, 0, CompactionReason::threshold, state);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, PayloadReductionOutcome::NotReduced);
  EXPECT_EQ(history, before);
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace mirel::agent
