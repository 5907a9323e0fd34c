#include "agent/reports/report_autofill.h"

#include <gtest/gtest.h>

namespace mirel::agent {
namespace {

using json::Value;

const std::set<std::string, std::less<>> kReportTools = {"acme__agent_report_summary"};

Value fill(const ReportAutofillContext& context, Value arguments) {
  std::vector<WorkspaceToolCall> calls = {{std::string("c1"), "acme__agent_report_summary", std::move(arguments)}};
  autofill_agent_report(context, calls, kReportTools);
  return calls[0].arguments;
}

TEST(ReportAutofill, SplitsMarkdownIntoParagraphsAndBullets) {
  auto parts = split_report_text(
      "# Heading\nFirst **line**\nwrapped\n\n- one\n* two\n12. three\n```\n- not a bullet\ninside\n```\n"
      "![img](x.png)\nLast `para`");
  EXPECT_EQ(parts.paragraphs, (std::vector<std::string>{"First line wrapped", "Last para"}));
  EXPECT_EQ(parts.bullets, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ReportAutofill, TitleFromFirstNonHeadingLine) {
  ReportAutofillContext context{"# Fix request\n  **Repair the UART** driver\nmore", std::nullopt, true};
  EXPECT_EQ(fill(context, Value::object())["title"], "Repair the UART driver");
  EXPECT_EQ(fill(ReportAutofillContext{"# one\n## two", std::nullopt, true}, Value::object())["title"],
            "Agent task report");
  EXPECT_EQ(fill(ReportAutofillContext{"# one", std::nullopt, false}, Value(nullptr))["title"], "Agent 任务报告");
}

TEST(ReportAutofill, AssistantParagraphsFillSummaryConclusionAndSection) {
  ReportAutofillContext context{"Do it", std::string("Alpha.\n\nBeta.\n\nGamma."), true};
  Value args = fill(context, Value::object());
  EXPECT_EQ(args["summary"], "Alpha.");
  EXPECT_EQ(args["conclusion"], "Gamma.");
  ASSERT_EQ(args["sections"].size(), 1u);
  EXPECT_EQ(args["sections"][0], default_report_section("Results", {"Alpha.", "Beta.", "Gamma."}, {}));
}

TEST(ReportAutofill, RequestAloneGivesSummaryAndConclusion) {
  Value args = fill(ReportAutofillContext{"Blink the LED", std::nullopt, false}, Value::object());
  EXPECT_EQ(args["summary"], "Blink the LED");
  EXPECT_EQ(args["conclusion"], "Blink the LED");
  EXPECT_EQ(args["sections"][0]["heading"], "执行结果");
  // Nothing usable at all: the derived summary names the title.
  Value empty = fill(ReportAutofillContext{"# Only a heading", std::string("```\ncode\n```"), true}, Value::object());
  EXPECT_EQ(empty["summary"], "Completed the task: Agent task report");
  EXPECT_EQ(empty["sections"][0]["paragraphs"], Value::array({"Completed the task: Agent task report"}));
}

TEST(ReportAutofill, GivenTextsStayTrimmedAndCut) {
  Value args = Value::object();
  args["title"] = "  Mine  ";
  args["summary"] = std::string(2100, 's');
  args["conclusion"] = 7;
  args["sections"] = Value::array({"not an object",
                                   Value{{"heading", " "}, {"table", Value{{"columns", Value::array({"A"})}}}},
                                   Value{{"heading", "Own"}, {"body", "text"}}, Value::object()});
  Value out = fill(ReportAutofillContext{"Req", std::string("Para"), true}, args);
  EXPECT_EQ(out["title"], "Mine");
  EXPECT_EQ(out["summary"].get<std::string>().size(), 2000u);
  EXPECT_EQ(out["conclusion"], "Para");
  const Value& sections = out["sections"];
  EXPECT_EQ(sections[0], default_report_section("Results", {"Para"}, {}));
  EXPECT_EQ(sections[1]["heading"], "Results");
  EXPECT_EQ(sections[1]["paragraphs"], Value::array());  // a table alone is content enough
  EXPECT_TRUE(sections[1].contains("table"));
  EXPECT_EQ(sections[2]["paragraphs"], Value::array({"text"}));
  EXPECT_EQ(sections[3], default_report_section("Results", {"Para"}, {}));
}

TEST(ReportAutofill, SectionsCutToTwelveWithoutImagesAndOtherCallsUntouched) {
  Value many = Value::array();
  for (int i = 0; i < 15; ++i) many.push_back(Value{{"heading", "H"}, {"paragraphs", Value::array({"p"})}});
  Value args{{"sections", many}};
  EXPECT_EQ(fill(ReportAutofillContext{"R", std::nullopt, true}, args)["sections"].size(), 12u);
  args["imagePolicy"] = "auto";
  EXPECT_EQ(fill(ReportAutofillContext{"R", std::nullopt, true}, args)["sections"].size(), 15u);

  std::vector<WorkspaceToolCall> calls = {{std::nullopt, "read_file", Value{{"path", "a"}}},
                                          {std::nullopt, "acme__agent_report_summary", Value::array()}};
  autofill_agent_report(ReportAutofillContext{"R", std::nullopt, true}, calls, kReportTools);
  EXPECT_EQ(calls[0].arguments, (Value{{"path", "a"}}));
  EXPECT_EQ(calls[1].arguments["title"], "R");
}

}  // namespace
}  // namespace mirel::agent
