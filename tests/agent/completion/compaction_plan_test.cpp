#include "agent/completion/compaction_plan.h"

#include <gtest/gtest.h>

#include "agent/history/committed_history.h"

namespace mirel::agent {
namespace {

using History = std::vector<AiConversationHistoryMessage>;

AiConversationHistoryMessage plain(std::string id, std::string role, std::size_t words) {
  AiConversationHistoryMessage message;
  message.role = std::move(role);
  message.entry_id = std::move(id);
  for (std::size_t w = 0; w < words; ++w) message.content += "token" + std::to_string(w % 50) + " ";
  return message;
}
AiConversationHistoryMessage tool_request(std::string id) {
  AiRuntimeHistoryEntry::WorkspaceToolRequest entry;
  entry.tool_call_id = id;
  entry.tool_name = "read_file";
  entry.arguments = {{"path", "a.c"}};
  AiConversationHistoryMessage message = plain("runtime:workspaceToolRequest:" + id, "assistant", 1);
  message.runtime = AiRuntimeHistoryEntry(entry);
  return message;
}
AiConversationHistoryMessage tool_result(std::string id) {
  AiRuntimeHistoryEntry::WorkspaceToolResult entry;
  entry.tool_call_id = id;
  entry.output = {{"toolResults", ::mirel::json::Value::array({{{"id", id}, {"name", "read_file"}, {"ok", true}}})}};
  AiConversationHistoryMessage message = plain("runtime:workspaceToolResult:" + id, "user", 1);
  message.runtime = AiRuntimeHistoryEntry(entry);
  return message;
}

TEST(CompactionPlan, ClosedPrefixes) {
  const History batch{tool_request("a"), tool_result("a"), plain("u", "user", 1)};
  EXPECT_TRUE(history_prefix_is_closed(batch, 0));
  EXPECT_FALSE(history_prefix_is_closed(batch, 1));
  EXPECT_TRUE(history_prefix_is_closed(batch, 2));
  EXPECT_TRUE(history_prefix_is_closed(batch, 3));
  EXPECT_FALSE(history_prefix_is_closed(History{tool_result("a")}));
  EXPECT_FALSE(history_prefix_is_closed(History{tool_request("a"), plain("u", "user", 1), tool_result("a")}));
  EXPECT_FALSE(history_prefix_is_closed(History{tool_request("a"), tool_result("b")}));
  EXPECT_FALSE(history_prefix_is_closed(History{tool_request("")}));
}

struct Planner {
  ContextBudgetRequest request;
  AiTurnEventSink sink;
  CompletionState state;
  Planner() {
    request.provider.base_url = "http://127.0.0.1:9/v1";
    request.provider.model = "m";
    request.provider.context_token_limit = 8192;
    request.provider.max_output_tokens = 1024;
    request.session_id = "s";
    request.message_id = "t";
    state.sink = &sink;
  }
};

TEST(CompactionPlan, SplitsKeepBatchesWholeAndNeverRecompactCheckpointsAlone) {
  Planner planner;
  History history;
  for (int i = 0; i < 10; ++i) {
    history.push_back(plain("message:u" + std::to_string(i) + ":user", "user", 300));
    history.push_back(tool_request("c" + std::to_string(i)));
    history.push_back(tool_result("c" + std::to_string(i)));
    history.push_back(plain("message:a" + std::to_string(i) + ":assistant", "assistant", 300));
  }
  for (bool retry : {false, true}) {
    auto plan = plan_context_compaction(planner.request, history, CompactionReason::provider_context_limit, retry,
                                        planner.state);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    ASSERT_LT(plan->split_index, history.size());
    EXPECT_FALSE(history[plan->split_index].runtime &&
                 std::holds_alternative<AiRuntimeHistoryEntry::WorkspaceToolResult>(*history[plan->split_index].runtime));
    EXPECT_TRUE(history_prefix_is_closed(history, plan->split_index));
    EXPECT_EQ(plan->sources.size(), plan->split_index);
  }
  auto first = plan_context_compaction(planner.request, history, CompactionReason::provider_context_limit, false,
                                       planner.state);
  auto retried = plan_context_compaction(planner.request, history, CompactionReason::provider_context_limit, true,
                                         planner.state);
  EXPECT_GE(retried->split_index, first->split_index);

  const History checkpoints{context_checkpoint_message("one", "x", std::nullopt),
                            context_checkpoint_message("two", "y", std::nullopt),
                            plain("message:last:user", "user", 5)};
  auto refused = plan_context_compaction(planner.request, checkpoints, CompactionReason::explicit_request, false,
                                         planner.state);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, std::string(kRetainedInputBudgetError));
  auto empty = plan_context_compaction(planner.request, {}, CompactionReason::explicit_request, false, planner.state);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, no_older_prefix_error(CompactionReason::explicit_request));
}

TEST(CompactionPlan, FixedFloorThatCannotFitFailsFirst) {
  Planner planner;
  planner.request.provider.context_token_limit = 1500;
  History history{plain("message:u:user", "user", 2000), plain("message:a:assistant", "assistant", 10)};
  auto plan = plan_context_compaction(planner.request, history, CompactionReason::threshold, false, planner.state);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message, std::string(kFixedInputBudgetError));
}

}  // namespace
}  // namespace mirel::agent
