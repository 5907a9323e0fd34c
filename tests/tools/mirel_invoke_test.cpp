// Runs the real mirel_invoke program and checks what it prints and how it exits.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/command_table.h"
#include "commands/dispatch/printing_sink.h"
#include "support/logged_lines.h"
#include "support/program_run.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

using Outcome = mirel::testing::ProgramOutcome;

Outcome invoke(const std::vector<std::string>& args, const std::string& stdin_text = "") {
  return mirel::testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_invoke", args, stdin_text);
}

TEST(MirelInvoke, PrintsAnswersAndErrorsWithExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string cancel = "invalid args `requestId` for command `cancel_deferred_update`: ";
  const std::string phase = "invalid args `phase` for command `ai_record_managed_ai_route_diagnostic`: ";
  const std::string route = "invalid args `context` for command `ai_record_managed_ai_route_diagnostic`: ";
  const std::vector<Case> cases = {
      {{"qt_cmake_stop_installation_search"}, 0, "false\n", ""},
      {{"cancel_deferred_update", R"({"requestId":3})"}, 0, "null\n", ""},
      {{"cancel_deferred_update", "{}"}, 1, "", cancel + "command cancel_deferred_update missing required key requestId\n"},
      {{"cancel_deferred_update", "[]"}, 1, "", cancel + "command cancel_deferred_update missing required key requestId\n"},
      {{"cancel_deferred_update", R"({"requestId":null})"}, 1, "", cancel + "invalid type: null, expected u64\n"},
      {{"cancel_deferred_update", R"({"requestId":-1})"}, 1, "", cancel + "invalid value: integer `-1`, expected u64\n"},
      {{"cancel_deferred_update", R"({"requestId":1.0})"}, 1, "", cancel + "invalid type: floating point `1.0`, expected u64\n"},
      {{"cancel_deferred_update", R"({"requestId":"5"})"}, 1, "", cancel + "invalid type: string \"5\", expected u64\n"},
      {{"cancel_deferred_update", "--bytes", "abc"}, 1, "",
       cancel + "command cancel_deferred_update expected a value for key requestId but the IPC call used a bytes payload\n"},
      {{"cancel_deferred_update", "-"}, 0, "null\n", ""},  // stdin holds the arguments
      // record and enumeration arguments: the record layer's messages, wrapped
      {{"ai_record_managed_ai_route_diagnostic", R"({"phase":{"cleared":null},"context":["c","s","e",false,null]})"},
       0, "null\n", ""},
      {{"ai_record_managed_ai_route_diagnostic", R"({"phase":"Connecting","context":{}})"}, 1, "",
       phase + "unknown variant `Connecting`, expected one of `connecting`, `connected`, `sync_failed`, `cleared`\n"},
      {{"ai_record_managed_ai_route_diagnostic", R"({"phase":null})"}, 1, "",
       phase + "invalid type: null, expected string or map\n"},
      {{"ai_record_managed_ai_route_diagnostic", R"({"phase":"cleared"})"}, 1, "",
       route + "command ai_record_managed_ai_route_diagnostic missing required key context\n"},
      {{"ai_record_managed_ai_route_diagnostic", R"({"phase":"cleared","context":["c","s","e",true]})"}, 1, "",
       route + "invalid length 4, expected struct ManagedAiRouteContext with 6 elements\n"},
      {{"ai_read_session_runtime_log", R"({"sessionId":["session-0123456789"]})"}, 1, "",
       "invalid args `sessionId` for command `ai_read_session_runtime_log`: invalid type: sequence, expected a string\n"},
      {{"Cancel_deferred_update"}, 1, "", "Command Cancel_deferred_update not found\n"},
      {{"activate_plugin_view", "{}"}, 1, "", "Command activate_plugin_view not found\n"},  // in the table, no body yet
      {{"save_file", "{}"}, 1, "",
       "invalid args `request` for command `save_file`: command save_file missing required key request\n"},
      {{"cancel_deferred_update", "{"}, 2, "", ""},
      {{}, 2, "", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    Outcome run = invoke(c.args, R"({"requestId":9})");
    EXPECT_EQ(run.exit_code, c.exit_code) << shown << run.err;
    EXPECT_EQ(run.out, c.out) << shown;
    if (c.exit_code != 2) {
      EXPECT_EQ(run.err, c.err) << shown;
    }
  }
}

// The log writer is a thread of its own; the program stores what its command logged before it
// exits, or the lines are lost.
TEST(MirelInvoke, LogLinesOfTheCommandAreStoredBeforeExit) {
  mirel::testing::TempDir temp;
  const fs::path home = temp.path();
  mirel::testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.string());
  const Outcome route = invoke({"ai_record_managed_ai_route_diagnostic",
                                R"({"phase":"connecting","context":["conn-7","s","e",false,null]})"});
  EXPECT_EQ(route.exit_code, 0) << route.err;
  EXPECT_EQ(mirel::testing::profile_lines_with("AI managed route phase=connecting ").size(), 1u);

  const std::string report =
      R"({"sessionId":"s/1","messageId":"m","streamId":"t","responseEventCount":3,"callbackEventCount":3,)"
      R"("appliedEventCount":3,"sequencedEventCount":3,"uniqueSequenceCount":3,"missingSequenceCount":0,)"
      R"("missingMiddleSequenceCount":0,"missingTailSequenceCount":0,"missingSequenceRanges":[],)"
      R"("duplicateSequenceCount":1,"outOfOrderCount":0,"unexpectedSequenceCount":0,"ignoredEventCount":0,)"
      R"("sequenceCaptureAvailable":true,"activeAtResponse":true})";
  const Outcome delivery = invoke({"ai_record_stream_delivery_diagnostics", R"({"request":)" + report + "}"});
  EXPECT_EQ(delivery.exit_code, 0) << delivery.err;
  EXPECT_EQ(delivery.out, "null\n");
  auto lines = mirel::testing::profile_lines_with("AI stream frontend delivery summary session=s1 message=m stream=t ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
}

TEST(MirelInvoke, ListMissingPrintsExactlyTheUnbuiltNames) {
  mirel::commands::CommandRegistry registry;
  ASSERT_TRUE(mirel::commands::register_builtin_commands(registry).ok());
  std::string expected;
  for (const auto& entry : mirel::commands::command_table()) {
    if (!registry.contains(entry.name)) expected += std::string(entry.name) + "\n";
  }
  Outcome run = invoke({"--list-missing"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.out.find("cancel_deferred_update"), std::string::npos);
  EXPECT_NE(run.out.find("activate_plugin_view\n"), std::string::npos);
  EXPECT_EQ(run.out.find("save_file\n"), std::string::npos);
}

TEST(MirelInvoke, EventsFlagKeepsTheAnswer) {
  // No built command emits yet; the line format is checked on the sink itself.
  Outcome quiet = invoke({"qt_cmake_stop_installation_search"});
  Outcome loud = invoke({"--events", "qt_cmake_stop_installation_search"});
  EXPECT_EQ(quiet.out, "false\n");
  EXPECT_EQ(loud.out, "false\n");
}

TEST(PrintingSink, WritesOneLinePerEventAndChannelMessage) {
  std::ostringstream out;
  mirel::commands::PrintingSink sink(&out);
  sink.emit_event("mirel_ai_stream", R"({"a":1})", "");
  sink.emit_event("focus", "null", "main");
  ASSERT_TRUE(sink.send_channel_message(3, R"(["x"])").ok());
  EXPECT_EQ(out.str(), "event mirel_ai_stream * {\"a\":1}\nevent focus main null\nchannel 3 [\"x\"]\n");
}

}  // namespace
