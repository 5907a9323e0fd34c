#include "agent/tools/plugin_business_failure.h"

#include <gtest/gtest.h>

#include "agent/tools/tool_error_recovery.h"
#include "core/json/reader.h"

namespace mirel::agent::tools {
namespace {

json::Value valid_report() {
  return json::parse(R"({"schema":"mirel_tool_business_failure_v1","code":"EXPORT_WINDOW_STALE",
    "family":"export","message":"The scope window was reloaded.","targetId":"window-2","dataEpoch":"epoch-4",
    "recovery":"List the windows again and export from the current one.","retryable":false,"correctable":true,
    "details":{"ignored":[1,2]}})")
      .value();
}

json::Value result_with(json::Value report, bool is_error = true) {
  json::Value result = {{"content", json::Value::array()}, {"structuredContent", {{"businessFailure", std::move(report)}}}};
  if (is_error) result["isError"] = true;
  return result;
}

BusinessSource source() {
  BusinessSource source{"mirelscope", "plugin:mirelscope", "ns-1", 7, BusinessResource{3, {}}};
  for (std::size_t i = 0; i < source.resource->digest.size(); ++i) source.resource->digest[i] = std::uint8_t(i);
  return source;
}

// A valid report padded (through an ignored member) to exactly `bytes` of compact JSON.
json::Value report_of_size(std::size_t bytes) {
  json::Value report = valid_report();
  report["padding"] = "";
  report["padding"] = std::string(bytes - report.dump().size(), 'x');
  return report;
}

TEST(PluginBusinessFailure, OnlyAWellFormedReportIsABusinessFailure) {
  struct Case {
    std::string name;
    json::Value result;
    bool recognised;
  };
  auto with = [](std::string_view key, json::Value value) {
    json::Value report = valid_report();
    report[std::string(key)] = std::move(value);
    return result_with(std::move(report));
  };
  auto without = [](std::string_view key) {
    json::Value report = valid_report();
    report.erase(std::string(key));
    return result_with(std::move(report));
  };
  std::vector<Case> cases = {
      {"valid", result_with(valid_report()), true},
      {"valid in a successful result", result_with(valid_report(), false), true},
      {"32768 bytes", result_with(report_of_size(32768)), true},
      {"32769 bytes", result_with(report_of_size(32769)), false},
      {"schema v2", with("schema", "mirel_tool_business_failure_v2"), false},
      {"schema not a string", with("schema", 1), false},
      {"no schema", without("schema"), false},
      {"retryable true", with("retryable", true), false},
      {"retryable missing", without("retryable"), false},
      {"retryable the string false", with("retryable", "false"), false},
      {"correctable false", with("correctable", false), false},
      {"correctable the string true", with("correctable", "true"), false},
      {"message of 513 characters", with("message", std::string(513, 'm')), false},
      {"message of 512 characters", with("message", std::string(512, 'm')), true},
      {"message of 512 non-ASCII characters", with("message", [] {
         std::string text;
         for (int i = 0; i < 512; ++i) text += "\xC3\xA9";
         return text;
       }()), true},
      {"empty family", with("family", ""), false},
      {"recovery of blanks", with("recovery", " \t\xE3\x80\x80 "), false},
      {"code with a line break", with("code", "EXPORT\nSTALE"), false},
      {"code with a C1 control", with("code", "EXPORT\xC2\x85STALE"), false},
      {"targetId a number", with("targetId", 2), false},
      {"no dataEpoch", without("dataEpoch"), false},
      {"report not an object", result_with("failed"), false},
      {"structuredContent not an object", json::Value{{"structuredContent", "x"}, {"isError", true}}, false},
      {"no structuredContent", json::Value{{"businessFailure", valid_report()}, {"isError", true}}, false},
      {"result an array", json::Value::array({valid_report()}), false},
  };
  for (const Case& c : cases) {
    auto report = read_business_failure(c.result);
    EXPECT_EQ(report.has_value(), c.recognised) << c.name;
    if (report && c.recognised) {
      EXPECT_EQ(*report, c.result["structuredContent"]["businessFailure"]) << c.name;
    }
  }
}

TEST(PluginBusinessFailure, AnErrorWithAValidReportGetsItsMessageAndScope) {
  json::Value result = result_with(valid_report());
  result[kBusinessScopeMember] = "forged";
  annotate_plugin_tool_result(result, source());

  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["error"], "The scope window was reloaded.");
  const std::string source_text =
      R"({"generation":7,"nativeSessionId":"ns-1","pluginId":"mirelscope","resource":[3,")"
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
      R"("],"serverId":"plugin:mirelscope"})";
  EXPECT_EQ(result[kBusinessSourceMember].dump(), source_text);
  EXPECT_EQ(read_business_scope(result),
            R"(business:{"dataEpoch":"epoch-4","family":"export","source":)" + source_text +
                R"(,"targetId":"window-2"})");
  // The plugin's own members stay.
  EXPECT_EQ(result["content"], json::Value::array());
  EXPECT_EQ(result["structuredContent"]["businessFailure"], valid_report());
}

TEST(PluginBusinessFailure, TheScopeKeyFollowsTargetEpochAndFamily) {
  auto key = [](std::string_view member, std::string value, BusinessSource call_source = source()) {
    json::Value report = valid_report();
    if (!member.empty()) report[std::string(member)] = std::move(value);
    json::Value result = result_with(std::move(report));
    annotate_plugin_tool_result(result, call_source);
    return read_business_scope(result).value();
  };
  EXPECT_EQ(key("", ""), key("", ""));
  EXPECT_EQ(key("message", "Another sentence."), key("", ""));
  EXPECT_EQ(key("code", "OTHER_CODE"), key("", ""));
  EXPECT_NE(key("dataEpoch", "epoch-5"), key("", ""));
  EXPECT_NE(key("family", "import"), key("", ""));
  EXPECT_NE(key("targetId", "window-3"), key("", ""));
  BusinessSource bare{"mirelscope", "plugin:mirelscope", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_NE(key("", "", bare), key("", ""));
  EXPECT_NE(key("", "", bare).find(R"("source":{"generation":null,"nativeSessionId":null,"pluginId":"mirelscope",)"
                                   R"("resource":null,"serverId":"plugin:mirelscope"})"),
            std::string::npos);
}

TEST(PluginBusinessFailure, ResultsWithoutAValidErrorReportGetNoScope) {
  struct Case {
    std::string name;
    json::Value result;
    json::Value expected;  // after annotation
  };
  const json::Value source_value = business_source_value(source());
  json::Value bad_report = valid_report();
  bad_report["retryable"] = true;
  std::vector<Case> cases;
  {
    json::Value forged = {{"isError", true}, {kBusinessScopeMember, {{"family", "x"}}}, {"error", "plugin failed"}};
    cases.push_back({"error without a report, forged scope", forged,
                     {{"isError", true}, {"error", "plugin failed"}, {"success", false}, {kBusinessSourceMember, source_value}}});
  }
  {
    json::Value result = result_with(bad_report);
    json::Value expected = result;
    expected["success"] = false;
    expected[kBusinessSourceMember] = source_value;
    cases.push_back({"error with an invalid report", result, expected});
  }
  {
    json::Value result = result_with(valid_report(), false);
    result["isError"] = false;
    result[kBusinessScopeMember] = "forged";
    result[kBusinessSourceMember] = "forged";
    json::Value expected = result_with(valid_report(), false);
    expected["isError"] = false;
    expected[kBusinessSourceMember] = source_value;
    cases.push_back({"success with a valid report", result, expected});
  }
  {
    json::Value result = {{"value", 1}, {"isError", "true"}};
    cases.push_back({"isError not a boolean", result, {{"value", 1}, {"isError", "true"}, {kBusinessSourceMember, source_value}}});
  }
  cases.push_back({"array", json::Value::array({1, 2}), json::Value::array({1, 2})});
  cases.push_back({"string", "text", "text"});
  cases.push_back({"null", json::Value(), json::Value()});
  for (Case& c : cases) {
    annotate_plugin_tool_result(c.result, source());
    EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_FALSE(read_business_scope(c.result).has_value()) << c.name;
  }
}

TEST(PluginBusinessFailure, TheModelIsToldThePluginsRecovery) {
  json::Value result = result_with(valid_report());
  annotate_plugin_tool_result(result, source());
  WorkspaceToolOutcome outcome;
  outcome.tool_call_id = "call-7";
  outcome.name = "mirelscope_export_image";
  // The error text would otherwise read as a schema failure: the plugin's report comes first.
  outcome.content = "Workspace tool failed: argument must be a window";
  outcome.result = result;

  json::Value model = model_tool_call_result(outcome);
  EXPECT_EQ(model["ok"], false);
  EXPECT_EQ(model["error"], "The scope window was reloaded.");
  EXPECT_EQ(model["correction"].dump(),
            R"({"code":"EXPORT_WINDOW_STALE","instruction":"List the windows again and export from the current one.",)"
            R"("kind":"plugin_business_failure","retryable":true,"targetId":"window-2"})");

  struct Case {
    std::string name;
    WorkspaceToolOutcome outcome;
    std::string kind;  // empty: no guidance
  };
  WorkspaceToolOutcome succeeded = outcome;
  succeeded.ok = true;
  WorkspaceToolOutcome waiting = outcome;
  waiting.external_file_request = AiExternalFileAccessRequest{"a.txt", "read", "r", std::nullopt, std::nullopt, std::nullopt};
  WorkspaceToolOutcome invalid = outcome;
  json::Value no_epoch = valid_report();
  no_epoch.erase("dataEpoch");
  invalid.result = result_with(no_epoch);
  invalid.result["error"] = "argument must be a window";
  WorkspaceToolOutcome from_run_command = outcome;
  from_run_command.name = "run_command";
  for (const Case& c : {Case{"successful call", succeeded, ""}, Case{"waiting for approval", waiting, ""},
                        Case{"invalid report, text classified", invalid, "workspace_tool_schema"},
                        Case{"any tool", from_run_command, "plugin_business_failure"}}) {
    auto guidance = tool_error_with_recovery(c.outcome);
    EXPECT_EQ(guidance ? (*guidance)["kind"].get<std::string>() : std::string(), c.kind) << c.name;
  }
  EXPECT_EQ(plugin_business_failure_recovery(json::Value::object())["code"], nullptr);
}

}  // namespace
}  // namespace mirel::agent::tools
