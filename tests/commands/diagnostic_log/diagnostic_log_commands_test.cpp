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

commands::AiStreamDeliveryDiagnostics clean_report() {
  commands::AiStreamDeliveryDiagnostics report;
  report.session_id = "session-1";
  report.message_id = "m";
  report.stream_id = "s";
  report.response_event_count = 4;
  report.sequence_capture_available = true;
  report.active_at_response = true;
  return report;
}

TEST(StreamDeliveryDiagnostics, LevelFollowsTheGaps) {
  using Report = commands::AiStreamDeliveryDiagnostics;
  const struct {
    const char* name;
    void (*change)(Report&);
    const char* level;
  } cases[] = {
      {"clean", [](Report&) {}, "DEBUG"},
      {"missing while active", [](Report& r) { r.missing_sequence_count = 3; }, "DEBUG"},
      {"missing after the turn", [](Report& r) { r.missing_sequence_count = 3; r.active_at_response = false; }, "WARN"},
      {"tail only", [](Report& r) { r.missing_tail_sequence_count = 2; }, "DEBUG"},
      {"middle", [](Report& r) { r.missing_middle_sequence_count = 1; }, "WARN"},
      {"no capture", [](Report& r) { r.sequence_capture_available = false; }, "WARN"},
      {"duplicate", [](Report& r) { r.duplicate_sequence_count = 1; }, "WARN"},
      {"out of order", [](Report& r) { r.out_of_order_count = 1; }, "WARN"},
      {"unexpected", [](Report& r) { r.unexpected_sequence_count = 1; }, "WARN"},
      {"ignored", [](Report& r) { r.ignored_event_count = 1; }, "WARN"},
  };
  for (const auto& c : cases) {
    Report report = clean_report();
    c.change(report);
    EXPECT_EQ(stream_delivery_summary(report).level, c.level) << c.name;
  }
}

TEST(StreamDeliveryDiagnostics, MessageTextsRangesAndIds) {
  auto report = clean_report();
  report.session_id = " /// ";
  report.message_id = std::string(200, 'a');
  report.missing_sequence_ranges = {{5, 5}, {9, 12}, {7, 3}};
  report.terminal_event_type = "finished";
  EXPECT_EQ(stream_delivery_summary(report).message,
            "AI stream frontend delivery summary session=unknown message=" + std::string(160, 'a') +
                " stream=s responseEvents=4 callbackEvents=0 appliedEvents=0 sequencedEvents=0 uniqueSequences=0 "
                "missingSequences=0 missingMiddle=0 missingTail=0 missingRanges=5,9-12 duplicateSequences=0 "
                "outOfOrder=0 unexpectedSequences=0 ignoredEvents=0 sequenceCaptureAvailable=true terminalType=none "
                "terminalSequence=none activeAtResponse=true");
  report.missing_sequence_ranges.clear();
  for (std::uint64_t i = 0; i < 13; ++i) report.missing_sequence_ranges.push_back({i * 2, i * 2});
  report.terminal_event_type = "done";
  report.terminal_sequence = commands::MachineWord{9};
  const std::string message = stream_delivery_summary(report).message;
  EXPECT_NE(message.find(" missingRanges=0,2,4,6,8,10,12,14,16,18,20,22,... "), std::string::npos) << message;
  EXPECT_NE(message.find(" terminalType=done terminalSequence=9 "), std::string::npos) << message;
  report.missing_sequence_ranges = {{7, 3}};
  EXPECT_NE(stream_delivery_summary(report).message.find(" missingRanges=none "), std::string::npos);
}

TEST(StreamDeliveryDiagnostics, CommandReadsTheRecordAndAnswersNull) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());
  mirel::json::Value request = {{"sessionId", "a"}, {"messageId", "b"}, {"streamId", "c"}, {"responseEventCount", 1},
                            {"callbackEventCount", 1}, {"appliedEventCount", 1}, {"sequencedEventCount", 1},
                            {"uniqueSequenceCount", 1}, {"missingSequenceCount", 0}, {"missingMiddleSequenceCount", 0},
                            {"missingTailSequenceCount", 0}, {"missingSequenceRanges", {{3, 7}}},
                            {"duplicateSequenceCount", 0}, {"outOfOrderCount", 0}, {"unexpectedSequenceCount", 0},
                            {"ignoredEventCount", 0}, {"sequenceCaptureAvailable", true}, {"activeAtResponse", true}};
  auto call = [](const mirel::json::Value& args) {
    return commands::invoke_command("ai_record_stream_delivery_diagnostics", args, {});
  };
  EXPECT_EQ(call({{"request", request}}), commands::CommandAnswer::success("null"));
  auto null_ranges = request;
  null_ranges["missingSequenceRanges"] = nullptr;
  EXPECT_FALSE(call({{"request", null_ranges}}).ok);
  auto negative = request;
  negative["responseEventCount"] = -1;
  EXPECT_FALSE(call({{"request", negative}}).ok);
  EXPECT_EQ(call(mirel::json::Value::object()).error_message(),
            "invalid args `request` for command `ai_record_stream_delivery_diagnostics`: command "
            "ai_record_stream_delivery_diagnostics missing required key request");
}

}  // namespace
}  // namespace mirel
