#include "agent/reports/report_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include <unistd.h>

namespace mirel::agent {
namespace {

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

AiConversationReportToolResult tool(std::string name, bool ok, std::string detail = "",
                                    std::optional<std::string> plugin = std::nullopt) {
  AiConversationReportToolResult result;
  result.name = std::move(name);
  result.ok = ok;
  result.detail = std::move(detail);
  result.plugin_name = std::move(plugin);
  return result;
}

ModelGeneratedToolActivity activity(std::string tool_name, std::string text) {
  ModelGeneratedToolActivity a;
  a.tool_name = std::move(tool_name);
  a.activity = std::move(text);
  a.purpose = "why";
  a.result = "what";
  return a;
}

struct Fixture {
  ReportContribution contribution{"acme.plugin", "Acme", "1.2.0", "summary", AgentReportRenderer::static_v1};
  ReportRunFacts run{true, "model-x", "high", "s-1"};
  ReportDocumentFacts facts;
  std::string render(std::string_view title = "Title", const ModelGeneratedReport* report = nullptr,
                     std::optional<std::string> body = std::nullopt) const {
    return render_report_html_document(contribution, run, facts, title, "2026-01-02 03:04", report, body);
  }
};

TEST(ReportDocument, EmptyRunShowsZeroMetricsCardsAndFrame) {
  Fixture f;
  std::string html = f.render("a <b> title");
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"en-US\">", 0), 0u);
  EXPECT_NE(html.find("<title>a &lt;b&gt; title</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>a &lt;b&gt; title</h1>"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"mirel_ai_agent_report\" content=\"1\">"), std::string::npos);
  EXPECT_NE(html.find("default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src 'none'; base-uri "
                      "'none'; form-action 'none'; frame-ancestors 'none'"),
            std::string::npos);
  for (std::string_view metric : {"<b>0</b><span>Changed files", "<b>+0</b><span>Added lines",
                                  "<b>-0</b><span>Deleted lines", "<b>0/0</b><span>Tools passed/failed",
                                  "<b>0</b><span>Subagents"}) {
    EXPECT_NE(html.find(metric), std::string::npos) << metric;
  }
  for (std::string_view card : {"No file changes were recorded for this task.",
                                "No tool results were recorded for this task.", "No subagents were used for this task."}) {
    EXPECT_NE(html.find("<div class=\"card muted\">" + std::string(card) + "</div>"), std::string::npos) << card;
  }
  EXPECT_NE(html.find("<p class=\"muted\">This task did not produce displayable final text.</p>"), std::string::npos);
  EXPECT_NE(html.find("<span>Plugin: Acme 1.2.0</span>"), std::string::npos);
  EXPECT_NE(html.find("<code>acme.plugin:summary</code>"), std::string::npos);
  EXPECT_NE(html.find("<code>mirel_ai_static_report_v1</code>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http"), html.find("http-equiv"));  // nothing loaded from outside
}

TEST(ReportDocument, ChineseUsesChineseLabelsThroughout) {
  Fixture f;
  f.run.english = false;
  std::string html = f.render();
  EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(html.find("由 Agent 模型通过报告插件提交结构化内容"), std::string::npos);
  EXPECT_NE(html.find("<footer>本报告正文由 Agent 模型通过插件工具生成"), std::string::npos);
  EXPECT_NE(html.find("本次任务未产生可展示的最终文本。"), std::string::npos);
  EXPECT_EQ(html.find("Changed files"), std::string::npos);
  EXPECT_EQ(html.find("Report content"), std::string::npos);
}

TEST(ReportDocument, BodyPrecedesFinalAnswerWhichPrecedesPlaceholder) {
  Fixture f;
  f.facts.final_answer = " \n\t ";
  EXPECT_NE(f.render().find("This task did not produce"), std::string::npos);
  f.facts.final_answer = "**done** <x>";
  std::string answered = f.render();
  EXPECT_NE(answered.find("<strong>done</strong> &lt;x&gt;"), std::string::npos);
  std::string bodied = f.render("T", nullptr, std::string("<p>BODY</p>"));
  EXPECT_NE(bodied.find("<div class=\"content\"><p>BODY</p></div>"), std::string::npos);
  EXPECT_EQ(bodied.find("<strong>done</strong>"), std::string::npos);
}

TEST(ReportDocument, ToolResultTableAndMetrics) {
  Fixture f;
  f.facts.tool_results = {tool("build", true, "a<b", "Acme"), tool("flash", false), tool("read_file", true, "  ")};
  f.facts.modified_files = {{"src/a<.c", AiModifiedFileStatus::added, 5, 1},
                            {"b.c", AiModifiedFileStatus::renamed, 2, 3}};
  f.facts.subagents = {{"helper", std::nullopt, true}, {"x&y", std::string("tester"), false}};
  std::string html = f.render();
  EXPECT_NE(html.find("<b>2/1</b>"), std::string::npos);
  EXPECT_NE(html.find("<b>+7</b>"), std::string::npos);
  EXPECT_NE(html.find("<b>-4</b>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td><code>src/a&lt;.c</code></td><td>Added</td><td>+5 / -1</td></tr>"), std::string::npos);
  EXPECT_NE(html.find("<td>Renamed</td>"), std::string::npos);
  const auto& l = report_labels(true);
  EXPECT_EQ(render_tool_result_row(l, f.facts.tool_results[0]),
            "<tr><td><code>build</code></td><td>Acme</td><td class=\"status-good\">Succeeded</td>"
            "<td><pre><code>a&lt;b</code></pre></td></tr>");
  EXPECT_EQ(render_tool_result_row(l, f.facts.tool_results[1]),
            "<tr><td><code>flash</code></td><td>Mirel AI host</td><td class=\"status-bad\">Failed</td>"
            "<td>Not specified</td></tr>");
  EXPECT_NE(html.find(render_tool_result_row(l, f.facts.tool_results[2])), std::string::npos);
  EXPECT_EQ(render_subagent_row(l, f.facts.subagents[0]),
            "<tr><td>helper</td><td>Not specified</td><td class=\"status-good\">Succeeded</td></tr>");
  EXPECT_NE(html.find("<tr><td>x&amp;y</td><td>tester</td><td class=\"status-bad\">Failed</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<th>Tool</th><th>Source</th><th>Status</th><th>Details</th>"), std::string::npos);
}

TEST(ReportDocument, ToolActivitiesBindInOrderOnlyForSecondRenderer) {
  Fixture f;
  f.facts.tool_results = {tool("build", true), tool("flash", false), tool("build", true)};
  ModelGeneratedReport report;
  auto failing = activity("flash", "Flash\nboard");
  failing.failure_reason = "no probe";
  report.tool_activities = std::vector{activity("build", "First"), activity("build", "Second"),
                                       activity("build", "Third"), failing};
  f.contribution.renderer = AgentReportRenderer::model_v2;
  std::string html = f.render("T", &report);
  EXPECT_NE(html.find("<th>Activity</th>"), std::string::npos);
  EXPECT_NE(html.find("<strong>First</strong>"), std::string::npos);
  EXPECT_NE(html.find("<strong>Second</strong>"), std::string::npos);
  EXPECT_EQ(html.find("<strong>Third</strong>"), std::string::npos);  // no free build result left
  EXPECT_NE(html.find("<strong>Flash<br>board</strong><span class=\"tool-id\"><code>flash</code></span>"),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"tool-detail-label\">Failure reason</span><p>no probe</p>"), std::string::npos);
  EXPECT_EQ(count(html, "Failure reason"), 1u);

  std::vector<bool> used(3, false);
  const auto& l = report_labels(true);
  ASSERT_TRUE(render_tool_activity_row(f.facts.tool_results, used, l, activity("build", "a")));
  ASSERT_TRUE(render_tool_activity_row(f.facts.tool_results, used, l, activity("build", "b")));
  EXPECT_EQ(used, (std::vector<bool>{true, false, true}));
  auto indexed = activity("flash", "c");
  indexed.tool_result_index = 0;  // index of a result of another tool
  EXPECT_FALSE(render_tool_activity_row(f.facts.tool_results, used, l, indexed));

  report.tool_activities = std::vector{activity("erase", "Nothing")};
  EXPECT_NE(f.render("T", &report).find("No tool results were recorded for this task."), std::string::npos);

  f.contribution.renderer = AgentReportRenderer::model_v1;
  std::string first = f.render("T", &report);
  EXPECT_NE(first.find("<th>Tool</th>"), std::string::npos);
  EXPECT_EQ(first.find("<th>Activity</th>"), std::string::npos);
}

TEST(ReportDocument, PageParsesCleanlyAsHtml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  Fixture f;
  f.facts.tool_results = {tool("build", true, "x < y & z"), tool("flash", false)};
  f.facts.modified_files = {{"a.c", AiModifiedFileStatus::modified, 1, 2}};
  f.facts.subagents = {{"helper", std::nullopt, true}};
  f.facts.final_answer = "# Done\n\n- one\n- two\n\n```\ncode <x>\n```\n";
  auto dir = std::filesystem::temp_directory_path() / ("mirel_report_doc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto page = dir / "page.html";
  auto errors = dir / "errors.txt";
  std::ofstream(page) << f.render("A <title> & more");
  std::string command = "xmllint --html --noout '" + page.string() + "' 2>'" + errors.string() + "'";
  std::system(command.c_str());
  std::ifstream log(errors);
  // libxml2's parser knows only HTML 4 elements; the HTML5 sectioning tags are the only complaints allowed.
  const std::regex html5_tag("error : Tag (article|header|main|section|details|summary|footer|figure|figcaption) invalid");
  std::vector<std::string> other;
  for (std::string line; std::getline(log, line);) {
    if (line.find("error :") != std::string::npos && !std::regex_search(line, html5_tag)) other.push_back(line);
    if (line.find("warning :") != std::string::npos) other.push_back(line);
  }
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(other.empty()) << other.front();
}

}  // namespace
}  // namespace mirel::agent
