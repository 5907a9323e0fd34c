#include "agent/history/history_view.h"

#include <gtest/gtest.h>

#include "agent/history/committed_history.h"
#include "agent/history/history_digest.h"
#include "agent/history/history_view_projection.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return *json::parse(text); }

AiConversationHistoryMessage user_message(std::string id, std::string content) {
  AiConversationHistoryMessage message;
  message.entry_id = std::move(id);
  message.role = "user";
  message.content = std::move(content);
  return message;
}

TEST(HistoryDigest, GoldenTexts) {
  struct Case {
    const char* value;
    const char* digest;  // sha256 of the expected history text
  } cases[] = {
      {R"({"a":2.0})", "7e8059f495589fcd981232cc11d00b00da3802c01d688fa1cf1f6bed6e5bb33c"},
      {R"({"a":2})", "7e8059f495589fcd981232cc11d00b00da3802c01d688fa1cf1f6bed6e5bb33c"},
      {R"({"a":2.5})", "4e3f3a556458b2135df0225c2e125cf480e314a428cfe7b5116666f5a259a93a"},
      {R"({"a":1e-7})", "b248271d18d09a840564eafaaeb935f11a4d44d6d90ac5b3baa9714420782816"},
      {R"({"a":1.8446744073709552e19})", "434e727675dcd7a5856f79dec9950c6e6b2492f70640b5fc50fe11cb1d7113a3"},
  };
  for (const auto& c : cases) {
    auto digest = history_json_digest(parse(c.value));
    ASSERT_TRUE(digest) << c.value;
    EXPECT_EQ(*digest, c.digest) << c.value;
  }
}

TEST(HistoryDigest, TextForm) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {R"({"b":[1.0,-3.0,0.5],"a":"x\u0001\n\u00e9"})", "{\"a\":\"x\\u0001\\n\xc3\xa9\",\"b\":[1,-3,0.5]}"},
      {"[1e16, 12345.5, 0.00001, 1e-7, 1.8446744073709552e19, -1e19, 1e300]",
       "[10000000000000000,12345.5,0.00001,1e-7,1.8446744073709552e19,-1e19,1e300]"},
      {"9223372036854775807", "9223372036854775807"},
  };
  for (const auto& c : cases) {
    auto text = history_json_text(parse(c.value));
    ASSERT_TRUE(text) << c.value;
    EXPECT_EQ(*text, c.text) << c.value;
  }
  EXPECT_EQ(history_json_digest(json::Value(std::nan(""))).error().message,
            "Unable to write history JSON: number is not finite");
  json::Value deep = json::Value::array();
  for (int i = 0; i < 200; ++i) deep = json::Value::array({deep});
  EXPECT_FALSE(history_json_digest(deep));
}

TEST(HistoryView, ChangeIdAndEntryDigestGolden) {
  HistoryViewChange change;
  change.kind = ChangeKind::compact;
  change.sources = {{"message:m1:user", std::string(64, '0')}};
  EXPECT_EQ(*history_view_change_id(change), "6807550e0997bac6076b375470ca145091eb3f7f80fa2427cdd5a0f2cbee7d7a");

  AiConversationHistoryMessage plain = user_message("x", "hi");
  EXPECT_EQ(*history_entry_digest(plain), "d3445781aa3946535a9166a2889e152cb6f540bb925ec25e36300262a4f32eae");
  plain.entry_id.reset();
  EXPECT_EQ(history_source_ref(plain)->entry_id,
            "legacy:d3445781aa3946535a9166a2889e152cb6f540bb925ec25e36300262a4f32eae");

  // An asset id changes the digest; the data URL is hashed as text.
  AiConversationHistoryMessage with_image = user_message("y", "");
  with_image.images = {{std::nullopt, "image/png", "data:image/png;base64,AAAA"}};
  AiConversationHistoryMessage with_asset = with_image;
  with_asset.images[0].asset_id = "image-1";
  EXPECT_NE(*history_entry_digest(with_image), *history_entry_digest(with_asset));
}

TEST(HistoryEntryIdentity, Forms) {
  AiConversationHistoryMessage empty;
  empty.role = "user";
  EXPECT_EQ(history_entry_identity(empty), "content:user:0:1469598103934665603");
  EXPECT_EQ(history_content_hash("abc"), 12289845435839482867ULL);
  empty.entry_id = "  ";
  EXPECT_EQ(history_entry_identity(empty), "content:user:0:1469598103934665603");
  empty.entry_id = "e1";
  EXPECT_EQ(history_entry_identity(empty), "id:e1");
  AiConversationHistoryMessage tool;
  tool.role = "assistant";
  AiRuntimeHistoryEntry::WorkspaceToolRequest request;
  request.tool_call_id = "c1";
  request.tool_name = "read_file";
  tool.runtime = request;
  EXPECT_EQ(history_entry_identity(tool), "runtime:workspaceToolRequest:c1");
  EXPECT_EQ(requested_call_identities(tool), (std::vector<std::pair<std::string, std::string>>{{"c1", "read_file"}}));
  auto checkpoint = context_checkpoint_message("S", "content:user:0:1", std::nullopt);
  EXPECT_EQ(checkpoint.entry_id, "context-summary:content:user:0:1");
  EXPECT_TRUE(checkpoint.content.ends_with("retained recent messages.\n\nS"));
}

// A session record whose view holds `changes`, with the given overrides applied.
json::Value record_with_view(const HistoryViewState& state) {
  json::Value record = json::Value::object();
  record["id"] = state.session_id;
  record["historyView"] = serialize_history_view_state(state);
  return record;
}

TEST(HistoryView, ReadingRules) {
  EXPECT_EQ(*read_history_view_state(json::Value::object(), "s1"), empty_history_view("s1"));

  HistoryViewState state = empty_history_view("s1");
  auto change = build_history_view_change(ChangeKind::compact, {user_message("message:m1:user", "a")}, {});
  ASSERT_TRUE(change);
  ASSERT_TRUE(*record_history_view_change(state, *change));
  auto read = read_history_view_state(record_with_view(state), "s1");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, state);

  const std::string incompatible = "Agent history view: incompatible version or session identity";
  const std::string invalid = "Agent history view: invalid committed decision";
  const std::string saved =
      "Agent history view: invalid saved history; preserve/export the session and retry with a compatible version";
  auto stored = [&](auto edit) {
    json::Value record = record_with_view(state);
    edit(record["historyView"]);
    auto result = read_history_view_state(record, "s1");
    return result ? std::string("ok") : result.error().message;
  };
  EXPECT_EQ(stored([](json::Value& v) { v["revision"] = 2; }), incompatible);
  EXPECT_EQ(stored([](json::Value& v) { v["sessionId"] = "S1"; }), incompatible);
  EXPECT_EQ(stored([](json::Value& v) { v["schema"] = 2; }), incompatible);
  EXPECT_EQ(stored([](json::Value& v) { v["changes"][0]["legacyCheckpointId"] = "cp"; }), invalid);
  EXPECT_EQ(stored([](json::Value& v) { v["changes"][0]["kind"] = "omitImage"; }), invalid);
  EXPECT_EQ(stored([](json::Value& v) { v = nullptr; }), saved);
  EXPECT_EQ(stored([](json::Value& v) { v["revision"] = 4294967296ULL; }), saved);
  EXPECT_EQ(stored([](json::Value& v) { v["changes"][0]["kind"] = "rewrite"; }), saved);
  EXPECT_EQ(stored([](json::Value& v) { v["changes"][0]["uncertainActions"] = nullptr; }), saved);
  // Array forms and a kind written as {"<kind>": null} read as well.
  EXPECT_EQ(stored([](json::Value& v) { v["changes"][0]["kind"] = parse(R"({"compact":null})"); }), "ok");
  EXPECT_EQ(stored([](json::Value& v) {
              const auto& c = v["changes"][0];
              v["changes"][0] = json::Value::array({c["id"], c["kind"], c["sources"], c["scope"], c["replacement"]});
              v = json::Value::array({v["schema"], v["sessionId"], v["revision"], v["changes"]});
            }),
            "ok");

  // An omitImage change needs an occurrence and one replacement entry.
  auto omit = image_omission_change(user_message("message:m2:user", "b"), 4294967295ULL, user_message("r", "x"));
  ASSERT_TRUE(omit);
  EXPECT_EQ(omit->occurrence, 4294967295U);
  EXPECT_EQ(image_omission_change(user_message("message:m2:user", "b"), 4294967296ULL, user_message("r", "x"))
                .error()
                .message,
            "out of range integral type conversion attempted");
  HistoryViewState with_omit = empty_history_view("s1");
  ASSERT_TRUE(*record_history_view_change(with_omit, *omit));
  EXPECT_TRUE(validate_history_view_state(with_omit, "s1"));
  with_omit.changes[0].replacement.push_back(user_message("r2", "y"));
  with_omit.changes[0].id = *history_view_change_id(with_omit.changes[0]);
  EXPECT_EQ(validate_history_view_state(with_omit, "s1").error().message, invalid);
}

TEST(HistoryView, ToolCallValueForm) {
  // A call without id keeps its three keys; string arguments stay a string.
  EXPECT_EQ(json::write_compact(json::encode(WorkspaceToolCall{std::nullopt, "run", json::Value("ls")})),
            R"({"arguments":"ls","id":null,"name":"run"})");
}

TEST(HistoryView, StoredMessageEntryIds) {
  auto ids = stored_message_entry_ids(parse(R"({"id":"m1","role":"assistant","runtimeHistory":[
      {"kind":"workspaceToolRequest","toolCallId":"c1"},
      {"kind":"userChoiceResult","output":null},
      {"kind":"userChoiceRequest","request":{"toolCallId":"c2"}},
      {"kind":"userGuidance","guidanceId":"g1"},
      {"kind":7,"toolCallId":"c3"}]})"));
  EXPECT_EQ(ids, (std::vector<std::string>{"message:m1:assistant", "runtime:workspaceToolRequest:c1",
                                           "runtime:userChoiceRequest:c2", "runtime:userGuidance:g1"}));
}

TEST(HistoryView, RecordingRules) {
  HistoryViewState state = empty_history_view("s1");
  auto source = user_message("message:m1:user", "a");
  auto change = *image_omission_change(source, 0, user_message("r", "x"));
  EXPECT_TRUE(*record_history_view_change(state, change));
  EXPECT_FALSE(*record_history_view_change(state, change));
  EXPECT_EQ(state.revision, 1U);
  EXPECT_EQ(record_history_view_change(state, *image_omission_change(source, 0, user_message("r", "other")))
                .error()
                .message,
            "Agent history view: conflicting decision for the same source");
  EXPECT_TRUE(*record_history_view_change(state, *image_omission_change(source, 1, user_message("r", "x"))));

  state.revision = 4294967295U;
  EXPECT_EQ(record_history_view_change(state, *image_omission_change(source, 2, user_message("r", "x")))
                .error()
                .message,
            "Agent history view: revision exhausted");
  EXPECT_EQ(build_history_view_change(ChangeKind::compact, {}, {}).error().message,
            "Agent history view: empty source span");

  AiConversationHistoryMessage request;
  request.entry_id = "runtime:workspaceToolRequest:c1";
  request.role = "assistant";
  AiRuntimeHistoryEntry::WorkspaceToolRequest entry;
  entry.tool_call_id = "c1";
  entry.tool_calls = std::vector<WorkspaceToolCall>{{"c1", "write_file", parse(R"({"path":"a"})")}};
  request.runtime = entry;
  EXPECT_TRUE(build_history_view_change(ChangeKind::compact, {request}, {})->uncertain_actions.empty());
  EXPECT_EQ(build_history_view_change(ChangeKind::quarantine_batch, {request}, {})->uncertain_actions.size(), 1U);

  auto legacy = *build_history_view_change(ChangeKind::compact, {source}, {});
  std::string before = legacy.id;
  ASSERT_TRUE(set_change_legacy_checkpoint(legacy, "cp1"));
  EXPECT_NE(legacy.id, before);
  EXPECT_EQ(legacy.id, *history_view_change_id(legacy));
}

}  // namespace
}  // namespace mirel::agent
