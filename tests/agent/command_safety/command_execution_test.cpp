#include "agent/command_safety/command_execution.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent::command_safety {
namespace {

TEST(CommandExecution, TheMarkerWritesItsMembersInKeyOrder) {
  EXPECT_EQ(command_error_result(kBatchAbortedCode, kNotStarted, "call-2"),
            "__MIREL_AI_COMMAND_EXECUTION__{\"approvalToolCallId\":\"call-2\",\"code\":"
            "\"COMMAND_BATCH_ABORTED_NOT_STARTED\",\"executionStatus\":\"notStarted\",\"retryPolicy\":\"freshUserRequest\"}");
}

TEST(CommandExecution, OnlyAWellFormedMarkerWithAKnownStatusIsRecognised) {
  const std::string good = command_error_result(kOutcomeUnknownCode, kStatusUnknown, "c");
  ASSERT_TRUE(parse_command_execution_marker(good).has_value());
  EXPECT_EQ((*parse_command_execution_marker(good))["code"], kOutcomeUnknownCode);
  EXPECT_TRUE(parse_command_execution_marker("__MIREL_AI_COMMAND_EXECUTION__  {\"executionStatus\":\"notStarted\"} ").has_value());
  for (const std::string& text : {std::string("__MIREL_AI_COMMAND_EXECUTION__"),
                                 std::string("__MIREL_AI_COMMAND_EXECUTION__{\"executionStatus\":\"started\"}"),
                                 std::string("__MIREL_AI_COMMAND_EXECUTION__{\"code\":\"x\"}"),
                                 good + "x", " " + good, std::string("plain failure")}) {
    EXPECT_FALSE(parse_command_execution_marker(text).has_value()) << text;
  }
}

TEST(CommandExecution, TheCallDigestIgnoresArgumentKeyOrderButNotTheId) {
  auto call = [](std::string id, std::string_view arguments) {
    return WorkspaceToolCall{std::move(id), "run_command", *json::parse(arguments)};
  };
  auto a = tool_call_digest(call("1", R"({"command":"git","args":["status"]})"));
  auto b = tool_call_digest(call("1", R"({"args":["status"],"command":"git"})"));
  auto c = tool_call_digest(call("2", R"({"command":"git","args":["status"]})"));
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_EQ(a->size(), 64u);
  auto broken = tool_call_digest(WorkspaceToolCall{"1", "run_command", json::Value("\xff")});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, kApprovalNoLongerActive);
}

TEST(CommandExecution, ErrorTextsAreBoundedInCharacters) {
  struct Case {
    std::string input;
    std::string bounded;
    std::string cause;
  };
  const std::string e = "\xC3\xA9";  // one character, two bytes
  std::string e512, e511;
  for (int i = 0; i < 512; ++i) e512 += e;
  for (int i = 0; i < 511; ++i) e511 += e;
  for (const Case& c : {Case{e512, e512, e511 + "..."}, Case{e512 + e, e512 + "...", e511 + "..."},
                        Case{e511, e511, e511}, Case{"Bearer abc123", "Bearer [redacted]", "Bearer [redacted]"}}) {
    EXPECT_EQ(bounded_command_error_text(c.input), c.bounded);
    EXPECT_EQ(prestart_cause_text(c.input), c.cause);
  }
}

}  // namespace
}  // namespace mirel::agent::command_safety
