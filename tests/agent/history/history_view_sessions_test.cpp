#include "agent/history/history_view_sessions.h"

#include <gtest/gtest.h>

#include "agent/history/history_view.h"
#include "agent/history/history_view_projection.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

AiConversationHistoryMessage entry(std::string id, std::string content) {
  AiConversationHistoryMessage message;
  message.entry_id = std::move(id);
  message.role = "user";
  message.content = std::move(content);
  return message;
}

HistoryViewChange compact(std::vector<std::string> source_ids, std::string replacement_id) {
  std::vector<AiConversationHistoryMessage> span;
  for (auto& id : source_ids) span.push_back(entry(id, id));
  return *build_history_view_change(ChangeKind::compact, span, {entry(replacement_id, "summary")});
}

json::Value source_record() {
  auto record = *json::parse(R"({"id":"s1","messages":[
      {"id":"m1","role":"user","content":"a"},{"id":"m2","role":"user","content":"b"},
      {"id":"m3","role":"user","content":"c"},{"id":"m4","role":"user","content":"d"}]})");
  HistoryViewState view = empty_history_view("s1");
  (void)record_history_view_change(view, compact({"message:m1:user", "message:m2:user"}, "r1"));
  (void)record_history_view_change(view, compact({"r1", "message:m3:user"}, "r2"));
  (void)record_history_view_change(view, compact({"message:m4:user"}, "r3"));
  (void)record_history_view_change(view, compact({"legacy:" + std::string(64, 'a')}, "r4"));
  record["historyView"] = serialize_history_view_state(view);
  return record;
}

TEST(HistoryViewSessions, BranchCarriesChangesOverKeptMessages) {
  json::Value source = source_record();
  json::Value branch = json::Value::object();
  branch["id"] = "s2";
  branch["messages"] = json::Value::array({source["messages"][0], source["messages"][1], source["messages"][2]});
  ASSERT_TRUE(project_user_resubmit_history(source, branch));
  auto view = read_history_view_state(branch, "s2");
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_EQ(view->revision, 2U);
  EXPECT_EQ(view->changes[0].replacement[0].entry_id, "r1");
  EXPECT_EQ(view->changes[1].replacement[0].entry_id, "r2");

  struct Case {
    const char* name;
    void (*edit)(json::Value&);
    const char* error;
  } cases[] = {
      {"changed", [](json::Value& b) { b["messages"][0]["providerVisibleContent"] = "x"; },
       "Agent history view: branch source changed"},
      {"missing", [](json::Value& b) { b["messages"][0]["id"] = "m9"; }, "Agent history view: branch source is missing"},
      {"no id", [](json::Value& b) { b.erase("id"); }, "Agent history view: branch identity missing"},
  };
  for (const auto& c : cases) {
    json::Value edited = branch;
    edited.erase("historyView");
    c.edit(edited);
    json::Value before = edited;
    EXPECT_EQ(project_user_resubmit_history(source, edited).error().message, c.error) << c.name;
    EXPECT_EQ(edited, before) << c.name;
  }
  json::Value no_view_source = source;
  no_view_source.erase("historyView");
  ASSERT_TRUE(project_user_resubmit_history(no_view_source, branch));
  EXPECT_FALSE(branch.contains("historyView"));
}

TEST(HistoryViewSessions, Merge) {
  auto with_changes = [](std::vector<HistoryViewChange> changes, std::string session = "s1") {
    HistoryViewState view = empty_history_view(session);
    for (auto& c : changes) (void)record_history_view_change(view, c);
    json::Value record = json::Value::object();
    record["id"] = "s1";
    record["historyView"] = serialize_history_view_state(view);
    return record;
  };
  auto a = compact({"a"}, "ra"), b = compact({"b"}, "rb"), c = compact({"c"}, "rc"), x = compact({"x"}, "rx");
  json::Value target = with_changes({a, b});
  ASSERT_TRUE(merge_history_views(target, with_changes({a, b, c})));
  EXPECT_EQ(target["historyView"]["revision"], 3);
  ASSERT_TRUE(merge_history_views(target, with_changes({a, b})));
  EXPECT_EQ(target["historyView"]["revision"], 3);
  json::Value diverged = with_changes({a, b});
  EXPECT_EQ(merge_history_views(diverged, with_changes({a, x})).error().message,
            "Agent history view: divergent committed decisions; preserve both copies");
  EXPECT_EQ(merge_history_views(diverged, with_changes({a}, "s9")).error().message,
            "Agent history view: incompatible version or session identity");
  json::Value empty_target = *json::parse(R"({"id":"s1"})");
  ASSERT_TRUE(merge_history_views(empty_target, with_changes({a})));
  EXPECT_EQ(empty_target["historyView"]["revision"], 1);
}

TEST(HistoryViewSessions, OmittedImageAssets) {
  auto record = *json::parse(R"({"id":"s1","messages":[
      {"id":"m1","role":"user","content":"a","images":[{"assetId":"A","mimeType":"image/png","dataUrl":""},
                                                       {"assetId":"B","mimeType":"image/png","dataUrl":""}]},
      {"id":"m2","role":"user","content":"b","images":[{"assetId":"B","mimeType":"image/png","dataUrl":""},
                                                       {"assetId":"C","mimeType":"image/png","dataUrl":""}]}]})");
  auto source_of = [&](int message) {
    AiConversationHistoryMessage m = entry("message:m" + std::to_string(message) + ":user", "x");
    return m;
  };
  HistoryViewState view = empty_history_view("s1");
  (void)record_history_view_change(view, *image_omission_change(source_of(1), 0, entry("o1", "x")));
  (void)record_history_view_change(view, *image_omission_change(source_of(1), 1, entry("o2", "x")));
  auto offload = *build_history_view_change(ChangeKind::omit_image, {source_of(2)}, {entry("o3", "x")},
                                            std::string("compaction_offload"));
  offload.occurrence = 1;
  offload.id = *history_view_change_id(offload);
  (void)record_history_view_change(view, offload);
  record["historyView"] = serialize_history_view_state(view);
  auto assets = omitted_history_image_assets(record);
  ASSERT_TRUE(assets) << assets.error().message;
  EXPECT_EQ(*assets, (std::set<std::string>{"A"}));
}

}  // namespace
}  // namespace mirel::agent
