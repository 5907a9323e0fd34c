#include "agent/command_safety/command_approval.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/command_safety/command_execution.h"
#include "agent/tools/command_approval_execution.h"
#include "core/json/reader.h"

namespace mirel::agent::command_safety {
namespace {

json::Value args(std::string_view text) { return *json::parse(text); }

std::string code_of(const std::string& text) {
  auto outcome = parse_command_execution_marker(text);
  if (!outcome) return "<not a marker: " + text + ">";
  return (*outcome)["code"].get<std::string>();
}

const json::Value kApproved = args(R"({"command":"git","args":["status"]})");

std::shared_ptr<ApprovedCommandState> approve_one(std::string call_id = "call-1") {
  std::vector<ApprovedItem> items = {
      {"source-1", call_id, WorkspaceToolCall{call_id, "run_command", kApproved}, "command:v2:key"},
      {"source-1", "read-1", WorkspaceToolCall{"read-1", "read_file", args("{}")}, "ignored"},
  };
  return create_approved_command_state("session", "message", "/work/ws", 0, items,
                                       [](std::string_view name) { return name == "run_command"; });
}

ToolCallContext call_context(std::string call_id = "call-1") { return {"session", "message", std::move(call_id), {}, {}}; }

TEST(CommandApproval, AnApprovalIsSpentByItsFirstCheck) {
  auto state = approve_one();
  EXPECT_FALSE(state->source_message_id("read-1").has_value());  // not command-like
  EXPECT_TRUE(has_pending_approved_call(*state, "call-1", "source-1"));
  auto grant = check_command_approval_binding(*state, call_context(), "run_command", kApproved);
  ASSERT_TRUE(grant.ok());
  EXPECT_EQ((*grant)->approved_action_digest, "command:v2:key");
  EXPECT_EQ((*grant)->source_message_id, "source-1");
  auto again = check_command_approval_binding(*state, call_context(), "run_command", kApproved);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(code_of(again.error().message), kBindingChangedCode);
}

TEST(CommandApproval, AChangedCallIsRefusedAndStillSpendsTheApproval) {
  auto state = approve_one();
  auto changed = check_command_approval_binding(*state, call_context(), "run_command",
                                                args(R"({"command":"git","args":["push"]})"));
  ASSERT_FALSE(changed.ok());
  auto outcome = parse_command_execution_marker(changed.error().message);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ((*outcome)["code"], kBindingChangedCode);
  EXPECT_EQ((*outcome)["approvalSourceMessageId"], "source-1");
  EXPECT_FALSE(has_pending_approved_call(*state, "call-1", "source-1"));
  // Another message of the same session cannot use it either.
  auto other = approve_one();
  ToolCallContext wrong_message = call_context();
  wrong_message.message_id = "other";
  EXPECT_FALSE(check_command_approval_binding(*other, wrong_message, "run_command", kApproved).ok());
}

TEST(CommandApproval, AGrantIsClaimedOnceAndStartedOnce) {
  auto state = approve_one();
  auto grant = *check_command_approval_binding(*state, call_context(), "run_command", kApproved);
  // Another key, call or workspace is refused without using the grant.
  EXPECT_EQ(code_of(claim_command_approval_grant(*grant, call_context(), "/work/ws", "command:v2:other").error().message),
            kBindingChangedCode);
  EXPECT_FALSE(claim_command_approval_grant(*grant, call_context("call-2"), "/work/ws", "command:v2:key").ok());
  EXPECT_FALSE(claim_command_approval_grant(*grant, call_context(), "/work/WS", "command:v2:key").ok());
  EXPECT_EQ(grant->current_state(), GrantState::bound);
  EXPECT_FALSE(claim_command_start(*grant).ok());  // not claimed yet

  EXPECT_TRUE(claim_command_approval_grant(*grant, call_context(), "/work/ws/", "command:v2:key").ok());
  Status second = claim_command_approval_grant(*grant, call_context(), "/work/ws", "command:v2:key");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(code_of(second.error().message), kBindingChangedCode);
  EXPECT_TRUE(claim_command_start(*grant).ok());
  EXPECT_EQ(grant->current_state(), GrantState::started);
  EXPECT_FALSE(claim_command_start(*grant).ok());
}

TEST(CommandApproval, OfRacingClaimsExactlyOneWins) {
  auto grant = *check_command_approval_binding(*approve_one(), call_context(), "run_command", kApproved);
  std::atomic<int> wins{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i) {
    racers.emplace_back([&] {
      if (claim_command_approval_grant(*grant, call_context(), "/work/ws", "command:v2:key").ok()) ++wins;
    });
  }
  for (auto& racer : racers) racer.join();
  EXPECT_EQ(wins.load(), 1);
}

using tools::ToolResult;
using tools::WorkspaceToolOutput;

struct Batch {
  ApprovedExecutionState state;
  int dispatched = 0;

  ToolResult run(const std::string& call_id, std::string_view name, const json::Value& arguments, bool command_like,
                 std::function<ToolResult(const ToolCallContext&)> body) {
    return tools::execute_approved_tool_call(state, command_like, call_context(call_id), name, arguments,
                                             [&](const ToolCallContext& call) {
                                               ++dispatched;
                                               return body(call);
                                             });
  }
};

ToolResult succeed(const ToolCallContext&) { return WorkspaceToolOutput{args(R"({"exitCode":0})"), "done"}; }

TEST(CommandApprovalExecution, TheApprovedCommandRunsOnceAndMarksItsResult) {
  Batch batch{{"message", approve_one(), nullptr, {}, true, false}};
  ToolResult first = batch.run("call-1", "run_command", kApproved, true, [](const ToolCallContext& call) -> ToolResult {
    if (!call.grant) return fail("no grant");
    MIREL_TRY(claim_command_approval_grant(*call.grant, call, "/work/ws", "command:v2:key"));
    MIREL_TRY(claim_command_start(*call.grant));
    return succeed(call);
  });
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->result["executionStatus"], "completed");
  EXPECT_EQ(first->result["approvalSourceMessageId"], "source-1");
  // The same call again in this turn: the approval is spent, and the batch stops.
  ToolResult second = batch.run("call-1", "run_command", kApproved, true, succeed);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(code_of(second.error().message), kBindingChangedCode);
  ToolResult read = batch.run("read-1", "read_file", args("{}"), false, succeed);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(code_of(read.error().message), kBatchAbortedCode);
  EXPECT_EQ(batch.dispatched, 1);
}

TEST(CommandApprovalExecution, AFailureTellsNotStartedFromUnknownAndAbortsTheRest) {
  struct Case {
    bool started;
    std::string code;
  };
  for (const Case& c : {Case{false, kPrestartFailedCode}, Case{true, kOutcomeUnknownCode}}) {
    Batch batch{{"message", approve_one(), nullptr, {}, true, false}};
    ToolResult failed = batch.run("call-1", "run_command", kApproved, true, [&](const ToolCallContext& call) -> ToolResult {
      MIREL_TRY(claim_command_approval_grant(*call.grant, call, "/work/ws", "command:v2:key"));
      if (c.started) MIREL_TRY(claim_command_start(*call.grant));
      return fail("Unable to start command git: " + std::string(600, 'x'));
    });
    ASSERT_FALSE(failed.ok());
    auto outcome = parse_command_execution_marker(failed.error().message);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ((*outcome)["code"], c.code);
    EXPECT_EQ((*outcome)["approvalSourceMessageId"], "source-1");
    EXPECT_EQ(outcome->contains("prestartError"), !c.started);
    if (!c.started) {
      EXPECT_EQ((*outcome)["prestartError"].get<std::string>().size(), 511u + 3u);
    }
    for (const char* later : {"call-2", "call-3"}) {
      ToolResult next = batch.run(later, "read_file", args("{}"), false, succeed);
      ASSERT_FALSE(next.ok());
      EXPECT_EQ(code_of(next.error().message), kBatchAbortedCode);
    }
    EXPECT_EQ(batch.dispatched, 1);
  }
}

TEST(CommandApprovalExecution, OutsideAnApprovalAReusedCommandIdIsRefused) {
  Batch batch{{"message", nullptr, nullptr, {execution_key("message", "call-1")}, false, false}};
  ToolResult reused_read = batch.run("call-1", "read_file", args("{}"), false, succeed);
  EXPECT_TRUE(reused_read.ok());
  ToolResult reused = batch.run("call-1", "run_command", kApproved, true, succeed);
  ASSERT_FALSE(reused.ok());
  EXPECT_EQ(code_of(reused.error().message), kCallIdReusedCode);
  EXPECT_TRUE(batch.state.batch_aborted);
  // An approval-bound batch without approvals cannot tell what ran.
  Batch orphan{{"message", nullptr, nullptr, {}, true, false}};
  ToolResult unknown = orphan.run("call-9", "run_command", kApproved, true, succeed);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(code_of(unknown.error().message), kOutcomeUnknownCode);
}

}  // namespace
}  // namespace mirel::agent::command_safety
