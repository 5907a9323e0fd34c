#include "commands/diagnostic_log/diagnostic_log_commands.h"

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/diagnostic_log/diagnostic_test_support.h"
#include "support/scoped_env.h"

namespace mirel {
namespace {

TEST(DiagnosticLogCommands, ReadSessionRuntimeLog) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());

  const std::pair<nlohmann::json, std::string> refused[] = {
      {{{"sessionId", "session-"}}, "Unable to read session diagnostics: Invalid AI session id"},
      {{{"sessionId", "session-a.b.c.d"}}, "Unable to read session diagnostics: Invalid AI session id"},
      {nlohmann::json::object(), "missing field `sessionId`"},
      {{{"sessionId", 7}}, "invalid type: expected a string for `sessionId`"},
  };
  for (const auto& [args, message] : refused) {
    auto answer = ai_read_session_runtime_log(args);
    ASSERT_FALSE(answer.ok()) << args;
    EXPECT_EQ(answer.error().message, message);
  }

  auto empty = ai_read_session_runtime_log({{"sessionId", "session-0123456789"}});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE((*empty)["contents"].is_null());
  EXPECT_EQ((*empty)["metadata"]["filesRead"], 0);

  // The command flushes the writer first, so a record just logged is there.
  write_diagnostic_log("ERROR", "turn failed session=session-0123456789 Authorization: Bearer abc.def");
  auto answer = ai_read_session_runtime_log({{"sessionId", "session-0123456789"}});
  ASSERT_TRUE(answer.ok());
  const std::string contents = (*answer)["contents"];
  EXPECT_TRUE(contents.starts_with("[ERROR] - "));
  EXPECT_TRUE(contents.ends_with(" turn failed session=session-0123456789 Authorization: Bearer [redacted]\n"));
  EXPECT_EQ((*answer)["metadata"]["sources"], nlohmann::json::array({"v2"}));
  EXPECT_EQ((*answer)["metadata"]["flushTimedOut"], false);
  EXPECT_EQ((*answer)["metadata"]["layoutVersion"], 2);
}

}  // namespace
}  // namespace mirel
