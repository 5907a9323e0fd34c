#include "agent/history/history_view_commit.h"

#include <gtest/gtest.h>

#include "agent/history/history_view_projection.h"

namespace mirel::agent {
namespace {

AiConversationHistoryMessage entry(std::optional<std::string> id, std::string content = "x") {
  AiConversationHistoryMessage message;
  message.entry_id = std::move(id);
  message.role = "user";
  message.content = std::move(content);
  return message;
}

struct Store {
  std::vector<std::vector<json::Value>> writes;
  std::vector<json::Value> pushed;
  std::string failure;
  HistoryViewCommitServices services() {
    HistoryViewCommitServices s;
    s.is_cancelled = [] { return false; };
    s.rebuild_history_view = [this](std::string_view, const HistoryViewState& view,
                                    const std::vector<json::Value>& events) -> Result<json::Value> {
      if (!failure.empty()) return fail(failure);
      writes.push_back(events);
      return json::Value{{"historyView", serialize_history_view_state(view)}};
    };
    s.build_event = [](std::string_view type, std::string_view session, std::string_view message,
                       const json::Value& tool_result) {
      return json::Value{{"type", type}, {"sessionId", session}, {"messageId", message}, {"toolResult", tool_result}};
    };
    s.push_stream_event = [this](const json::Value& event) { pushed.push_back(event); };
    return s;
  }
};

TEST(HistoryViewCommit, CommitsNewRevisionsOnly) {
  CommittedHistoryTurn turn;
  turn.store_workspace_key = "/w";
  turn.session_id = "s1";
  turn.message_id = "m1";
  turn.history_view = empty_history_view("s1");
  turn.pending_input = PendingProviderInput{{}, std::string("u1"), entry("message:u1:user", "hello")};
  HistoryViewState view = turn.history_view;
  Store store;
  ASSERT_TRUE(load_committed_history_view(turn, view, store.services()));
  EXPECT_TRUE(store.writes.empty());  // same revision: nothing written, nothing pushed
  EXPECT_TRUE(store.pushed.empty());

  ASSERT_TRUE(record_history_view_change(view, *build_history_view_change(ChangeKind::compact, {entry("a")}, {})));
  ASSERT_TRUE(load_committed_history_view(turn, view, store.services()));
  ASSERT_EQ(store.writes.size(), 1U);
  ASSERT_EQ(store.writes[0].size(), 1U);
  EXPECT_EQ(store.writes[0][0]["type"], "provider_input_prepared");
  EXPECT_EQ(store.writes[0][0]["toolResult"]["modelResult"]["providerVisibleContent"], "hello");
  ASSERT_EQ(store.pushed.size(), 1U);
  EXPECT_EQ(store.pushed[0]["toolResult"]["modelResult"]["revision"], 1);
  EXPECT_EQ(turn.history_view, view);

  HistoryViewState next = view;
  ASSERT_TRUE(record_history_view_change(next, *build_history_view_change(ChangeKind::compact, {entry("b")}, {})));
  store.failure = "disk full";
  EXPECT_EQ(load_committed_history_view(turn, next, store.services()).error().message, "Agent history view: disk full");
  EXPECT_EQ(turn.history_view, view);
}

TEST(HistoryViewCommit, MergesPendingEntriesInPlace) {
  CommittedHistoryTurn turn;
  turn.store_workspace_key = "/w";
  turn.committed_messages = {entry("a"), entry("c")};
  turn.pending_input = PendingProviderInput{{{"", entry("b")}, {"", entry("a")}, {"", entry("z")}}, {}, {}};
  merge_pending_input_entries(turn, {entry("a"), entry("b"), entry("c")});
  std::vector<std::string> ids;
  for (const auto& m : turn.committed_messages) ids.push_back(*m.entry_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "z"}));
}

}  // namespace
}  // namespace mirel::agent
