#include "commands/builtin/builtin_commands.h"
#include "commands/diagnostic_log/diagnostic_log_commands.h"

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/diagnostic_log/diagnostic_test_support.h"
#include "support/command_answer.h"
#include "support/scoped_env.h"

namespace mirel {
namespace {

commands::CommandAnswer read_log(std::string_view args) {
  return commands::invoke_command("ai_read_session_runtime_log", mirel::json::Value::parse(args), {});
}

TEST(DiagnosticLogCommands, ReadSessionRuntimeLogThroughTheDispatcher) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());

  const std::string wrap = "invalid args `sessionId` for command `ai_read_session_runtime_log`: ";
  const std::pair<std::string_view, std::string> refused[] = {
      {R"({"sessionId":"session-"})", "Unable to read session diagnostics: Invalid AI session id"},
      {R"({"sessionId":"session-a.b.c.d"})", "Unable to read session diagnostics: Invalid AI session id"},
      {R"({})", wrap + "command ai_read_session_runtime_log missing required key sessionId"},
      {R"({"sessionId":7})", wrap + "invalid type: integer `7`, expected a string"},
      {R"({"sessionId":null})", wrap + "invalid type: null, expected a string"},
  };
  for (const auto& [args, message] : refused) {
    auto answer = read_log(args);
    ASSERT_FALSE(answer.ok) << args;
    EXPECT_EQ(answer.error_message(), message) << args;
  }

  // The answer keeps the declared key order, metadata included.
  auto empty = read_log(R"({"sessionId":"session-0123456789"})");
  ASSERT_TRUE(empty.ok) << empty.json;
  EXPECT_EQ(empty.json,
            R"({"contents":null,"truncated":false,"metadata":{"layoutVersion":2,"sources":[],"filesRead":0,)"
            R"("scanLimited":false,"readErrors":0,"retentionApplied":false,"flushTimedOut":false,)"
            R"("writerDroppedRecords":0,"writerFailedBatches":0}})");

  // The command flushes the writer first, so a record just logged is there.
  write_diagnostic_log("ERROR", "turn failed session=session-0123456789 Authorization: Bearer abc.def");
  auto answer = read_log(R"({"sessionId":"session-0123456789"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  auto value = mirel::json::Value::parse(answer.json);
  const std::string contents = value["contents"];
  EXPECT_TRUE(contents.starts_with("[ERROR] - "));
  EXPECT_TRUE(contents.ends_with(" turn failed session=session-0123456789 Authorization: Bearer [redacted]\n"));
  EXPECT_EQ(value["metadata"]["sources"], mirel::json::Value::array({"v2"}));
  EXPECT_TRUE(answer.json.starts_with(R"({"contents":")"));
}

}  // namespace
}  // namespace mirel
