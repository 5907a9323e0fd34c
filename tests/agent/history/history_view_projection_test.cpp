#include "agent/history/history_view_projection.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

AiConversationHistoryMessage entry(std::string id, std::string content, std::string role = "user") {
  AiConversationHistoryMessage message;
  message.entry_id = std::move(id);
  message.role = std::move(role);
  message.content = std::move(content);
  return message;
}

std::vector<std::string> ids_of(const std::vector<AiConversationHistoryMessage>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.entry_id.value_or("-"));
  return ids;
}

struct Fixture {
  std::vector<AiConversationHistoryMessage> history{entry("message:m1:user", "one"),
                                                     entry("message:m1:assistant", "two", "assistant"),
                                                     entry("message:m2:user", "three"),
                                                     entry("message:m2:assistant", "four", "assistant"),
                                                     entry("message:m3:user", "five")};
  HistoryViewState view = empty_history_view("s1");
  json::Value record = json::Value::object();

  void add(ChangeKind kind, std::vector<std::size_t> span, std::vector<AiConversationHistoryMessage> replacement,
           std::optional<std::string> scope = std::nullopt) {
    std::vector<AiConversationHistoryMessage> sources;
    for (auto i : span) sources.push_back(history[i]);
    auto change = build_history_view_change(kind, sources, std::move(replacement), std::move(scope));
    ASSERT_TRUE(change);
    ASSERT_TRUE(record_history_view_change(view, *change));
  }
  Result<std::vector<AiConversationHistoryMessage>> project(std::optional<std::string> current = std::nullopt) {
    return committed_history_projection(view, history, record, current);
  }
};

TEST(CommittedHistoryProjection, GoldenList) {
  Fixture f;
  EXPECT_EQ(*f.project(), f.history);  // an empty view changes nothing
  f.add(ChangeKind::compact, {0, 1}, {entry("context-summary:a", "summary")});
  f.add(ChangeKind::quarantine_batch, {3}, {entry("runtime:historyUnavailable:q", "quarantined")});
  f.add(ChangeKind::compact, {4}, {entry("x", "scoped")}, "compaction_offload");
  ASSERT_TRUE(record_history_view_change(f.view, *image_omission_change(f.history[2], 0, entry("o", "omitted"))));
  // A later change over an earlier change's replacement applies after it.
  auto later = build_history_view_change(ChangeKind::compact, {entry("context-summary:a", "summary")},
                                         {entry("context-summary:b", "summary 2")});
  ASSERT_TRUE(record_history_view_change(f.view, *later));
  auto projected = f.project();
  ASSERT_TRUE(projected) << projected.error().message;
  EXPECT_EQ(ids_of(*projected), (std::vector<std::string>{"context-summary:b", "message:m2:user",
                                                          "runtime:historyUnavailable:q", "message:m3:user"}));
}

TEST(CommittedHistoryProjection, Failures) {
  {
    Fixture f;
    f.add(ChangeKind::compact, {2, 3}, {entry("s", "summary")});
    f.history[3].content = "edited";
    EXPECT_EQ(f.project().error().message, "Agent history view: source changed; reload the session before retrying");
  }
  {
    Fixture f;
    f.add(ChangeKind::compact, {0, 1}, {entry("s", "summary")});
    auto only_second = f.history;
    only_second.erase(only_second.begin());
    EXPECT_EQ(committed_history_projection(f.view, only_second, f.record, std::nullopt).error().message,
              "Agent history view: partial committed span");
    auto neither = std::vector<AiConversationHistoryMessage>(f.history.begin() + 2, f.history.end());
    EXPECT_EQ(ids_of(*committed_history_projection(f.view, neither, f.record, std::nullopt)), ids_of(neither));
  }
}

TEST(CommittedHistoryProjection, OmittedCurrentUserAndExcludedMessages) {
  Fixture f;
  f.add(ChangeKind::compact, {3, 4}, {entry("s", "summary"), entry("message:m3:user", "five")});
  auto without_current = std::vector<AiConversationHistoryMessage>(f.history.begin(), f.history.end() - 1);
  auto rebased = committed_history_projection(f.view, without_current, f.record, std::string("message:m3:user"));
  ASSERT_TRUE(rebased) << rebased.error().message;
  EXPECT_EQ(ids_of(*rebased),
            (std::vector<std::string>{"message:m1:user", "message:m1:assistant", "message:m2:user", "s"}));
  // With the current user entry inside committed history nothing is omitted.
  EXPECT_EQ(ids_of(*f.project(std::string("message:m3:user"))),
            (std::vector<std::string>{"message:m1:user", "message:m1:assistant", "message:m2:user", "s",
                                      "message:m3:user"}));

  Fixture g;
  g.add(ChangeKind::compact, {0}, {entry("s1", "summary")});
  g.add(ChangeKind::compact, {2}, {entry("s2", "summary")});
  auto built_on_s1 = build_history_view_change(ChangeKind::compact, {entry("s1", "summary")}, {entry("s3", "x")});
  ASSERT_TRUE(record_history_view_change(g.view, *built_on_s1));
  g.record = *json::parse(R"({"messages":[{"id":"m1","role":"user","providerHistoryExcluded":true}]})");
  EXPECT_EQ(ids_of(*g.project()), (std::vector<std::string>{"message:m1:user", "message:m1:assistant", "s2",
                                                            "message:m2:assistant", "message:m3:user"}));
}

}  // namespace
}  // namespace mirel::agent
