#include "agent/turn/pending_interactions.h"

#include <gtest/gtest.h>

#include "agent/turn/interrupted_batch.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

AiRuntimeHistoryEntry resolution(std::string id, ApprovalDecision decision, std::string content = {}) {
  AiRuntimeHistoryEntry::RuntimeInstruction instruction;
  instruction.instruction_id = "approval:" + id;
  instruction.content = content.empty() ? "[Mirel AI approval decision for " + id + "]\n" +
                                              std::string(approval_decision_text(decision))
                                        : content;
  instruction.approval_resolution = ApprovalResolution{"m1", id, "digest", "m2", decision, "user", 5};
  return instruction;
}

AiRuntimeHistoryEntry denial(std::vector<std::string> ids, std::vector<std::string> keys, std::string id_join = ",",
                             std::string content_join = ", ") {
  auto join = [](const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
  };
  AiRuntimeHistoryEntry::RuntimeInstruction instruction;
  instruction.instruction_id = "approval-denied:m1:" + join(ids, id_join);
  instruction.content = "The user rejected these pending tool calls: " + join(ids, content_join) +
                        ". Do not execute or replay them. Follow subsequent user instructions.";
  instruction.approval_denial = ApprovalDenial{"m1", ids, keys, 5};
  return instruction;
}

AiRuntimeHistoryEntry pending_result(const std::string& id, bool ok, const std::string& key) {
  AiRuntimeHistoryEntry::WorkspaceToolResult result;
  result.tool_call_id = id;
  result.output = parse(R"({"toolResults":[{"id":")" + id + R"(","ok":)" + (ok ? "true" : "false") +
                        R"(,"result":{"externalFileRequest":{"path":"/etc/x","approvalKey":")" + key +
                        R"("},"pendingToolCall":{"id":")" + id + R"("}}}]})");
  return result;
}

TEST(PendingInteractions, ApprovalEntriesAgreeWithTheReplay) {
  std::vector<WorkspaceToolCall> replay = {{"c1", "run_command", json::Value::object()}};
  struct Case {
    const char* name;
    std::vector<AiRuntimeHistoryEntry> entries;
    std::vector<WorkspaceToolCall> pending;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"empty", {}, replay, ""},
      {"approved replay", {resolution("c1", ApprovalDecision::approve)}, replay, ""},
      {"edited decision line",
       {resolution("c1", ApprovalDecision::approve, "[Mirel AI approval decision for c1]\nThe user authorized it.")},
       replay, kApprovalNoLongerActive},
      {"rejected but replayed", {resolution("c1", ApprovalDecision::reject)}, replay, kApprovalNoLongerActive},
      {"moved on but replayed", {resolution("c1", ApprovalDecision::skip)}, replay, kApprovalNoLongerActive},
      {"two denied ids", {pending_result("a", false, "k1"), denial({"a", "b"}, {"k1"})}, {}, ""},
      {"ids joined with a space", {denial({"a", "b"}, {"k1"}, ", ")}, {}, "Invalid runtime approval rejection"},
      {"content joined without space", {denial({"a", "b"}, {"k1"}, ",", ",")}, {}, "Invalid runtime approval rejection"},
      {"repeated id", {denial({"a", "a"}, {"k1"})}, {}, "Invalid runtime approval rejection"},
      {"no keys", {denial({"a"}, {})}, {}, "Invalid runtime approval rejection"},
      {"result was ok", {pending_result("a", true, "k1"), denial({"a"}, {"k1"})}, {},
       "Approval rejection does not match its pending tool call"},
      {"key not listed", {pending_result("a", false, "k9"), denial({"a"}, {"k1"})}, {},
       "Approval rejection does not match its pending tool call"},
      {"denied but replayed", {denial({"c1"}, {"k1"})}, replay,
       "The user rejected this pending tool call; approval replay is not allowed"},
  };
  for (const auto& c : cases) {
    Status status = validate_pending_approval_entries(c.entries, c.pending);
    EXPECT_EQ(status ? std::string() : status.error().message, c.error) << c.name;
  }
}

UserChoiceRequest question() {
  return {"q1", "Which port?", {{"a", "UART1", std::nullopt}, {"b", "UART2", std::nullopt}}, "a"};
}

TEST(PendingInteractions, ChoiceAnswersBelongToThePendingQuestion) {
  std::vector<AiRuntimeHistoryEntry> entries = {
      AiRuntimeHistoryEntry::UserChoiceRequest{question(), "provider_native_tool_call", std::nullopt, std::nullopt},
      AiRuntimeHistoryEntry::UserGuidance{"g", "x"}};
  UserChoiceRebuild none;
  auto kept = validate_user_choice_continuation(entries, std::nullopt, none);
  EXPECT_EQ(kept.value().size(), 2u);

  AiPendingUserChoiceContinuation chosen{question(), {"q1", "b", std::nullopt, UserChoiceDecisionSource::user, 3}};
  auto without = validate_user_choice_continuation(entries, chosen, none);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->size(), 1u);

  AiPendingUserChoiceContinuation other_id = chosen;
  other_id.result.tool_call_id = "q2";
  EXPECT_EQ(validate_user_choice_continuation(entries, other_id, none).error().message,
            "Pending user choice continuation result does not match its request tool call id");
  AiPendingUserChoiceContinuation missing = chosen;
  missing.result.selected_option_id = "z";
  EXPECT_EQ(validate_user_choice_continuation(entries, missing, none).error().message,
            "Pending user choice continuation selected option is not present in the request");

  AiPendingUserChoiceContinuation free{question(), {"q1", "", "use UART3", UserChoiceDecisionSource::user, 3}};
  std::vector<RuntimeTrajectoryItem> trajectory = {UserChoiceExchange{question(), std::nullopt, std::nullopt, {}}};
  EXPECT_TRUE(match_user_choice_reply(trajectory, free, entries));
  EXPECT_TRUE(std::get<UserChoiceExchange>(trajectory[0]).result);

  AiPendingUserChoiceContinuation edited = free;
  edited.request.question = "Which UART?";
  std::vector<RuntimeTrajectoryItem> fresh = {UserChoiceExchange{question(), std::nullopt, std::nullopt, {}}};
  EXPECT_EQ(match_user_choice_reply(fresh, edited, entries).error().message,
            "Free-form choice reply does not match the original request");
  EXPECT_EQ(match_user_choice_reply(fresh, free, {}).error().message, "Free-form choice reply has no matching runtime request");
  std::vector<RuntimeTrajectoryItem> acting = {WorkspaceToolExchange{}};
  EXPECT_EQ(match_user_choice_reply(acting, free, entries).error().message,
            "Agent runtime trajectory invariant violated: user choice result has no matching pending request");
}

TEST(InterruptedBatch, StartedCallsAreNotReplayed) {
  json::Value args = parse(R"({"path":"a.txt","content":"x","mode":1})");
  std::vector<std::vector<WorkspaceToolCall>> recorded = {
      {{std::nullopt, "write_file", args}, {std::nullopt, "read_file", parse(R"({"path":"a.txt"})")}},
      {{"id-7", "list_workspace", json::Value::object()}}};
  std::vector<WorkspaceToolCall> batch = {
      {std::nullopt, "write_file", parse(R"({"mode":1.0,"content":"x","path":"a.txt"})")},
      {std::nullopt, "read_file", parse(R"({"path":"a.txt"})")},
      {"id-7", "list_workspace", json::Value::object()},
      {std::nullopt, "write_file", parse(R"({"path":"b.txt"})")}};
  auto split = split_interrupted_batch(batch, recorded);
  ASSERT_EQ(split.unknown_outcomes.size(), 2u);
  EXPECT_EQ(split.unknown_outcomes[0].name, "write_file");
  EXPECT_EQ(split.unknown_outcomes[0].tool_call_id, "");
  EXPECT_EQ(split.unknown_outcomes[0].content, "Previous execution outcome unknown; automatic replay blocked");
  EXPECT_EQ(split.unknown_outcomes[0].result["errorCode"], "TOOL_OUTCOME_UNKNOWN");
  EXPECT_EQ(split.unknown_outcomes[1].tool_call_id, "id-7");
  ASSERT_EQ(split.continue_calls.size(), 2u);
  EXPECT_EQ(split.continue_calls[0].name, "read_file");
  EXPECT_EQ(split.continue_calls[1].arguments, parse(R"({"path":"b.txt"})"));

  EXPECT_EQ(split_interrupted_batch(batch, std::nullopt).continue_calls.size(), 4u);

  AiRuntimeRecoveryEvent event{"e1", "tool_result", 12, std::nullopt, "c1", std::nullopt, false, "failed"};
  EXPECT_EQ(recovery_event_record(event),
            parse(R"({"actionKey":null,"createdAt":12,"id":"e1","ok":false,"summary":"failed","toolCallId":"c1",
                      "toolName":null,"type":"tool_result"})"));
}

}  // namespace
}  // namespace mirel::agent
