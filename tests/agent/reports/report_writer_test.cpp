#include "agent/reports/report_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/json/reader.h"
#include "core/json/record.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::TempDir;

constexpr std::int64_t kMillis = 1'767'225'600'123;  // 2026-01-01 08:00:00.123 UTC+8
constexpr std::string_view kImageId = "image-1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view kSummaryTool = "plugin_acme_reports_agent_report_summary_b5f47aa7cfeea768";
constexpr std::string_view kFactsTool = "plugin_acme_reports_agent_report_facts_fa28b905d00ab6e7";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

template <typename T>
T fixture(std::string_view name) {
  auto value = json::parse(read_text(std::string(MIREL_TEST_FIXTURES) + "/reports/turn/" + std::string(name)));
  auto decoded = json::decode<T>(*value);
  if (!decoded) ADD_FAILURE() << decoded.error().message;
  return std::move(*decoded);
}

AiPresentedImage plot_image() { return {std::string(kImageId), std::string(kImageId), "uart-wave.png", "image/png", "data:image/png;base64,iVBORw0KGgo="}; }

// A recorded turn (events.json) in a fresh workspace, its two report definitions and a session
// image store holding the plot.
struct Turn {
  TempDir dir;
  AgentReportContext context;
  AgentReportServices services;
  std::vector<AiPresentedImage> stored = {plot_image()};
  int image_loads = 0;
  std::optional<std::size_t> vanish_after_loads;

  Turn() {
    fs::create_directory(workspace());
    context.workspace = workspace();
    context.session_id = "session-fixture";
    context.message_id = "assistant-1";
    context.events = fixture<std::vector<AiAgentStreamEvent>>("events.json");
    context.user_request = "Fix the UART driver build\n# Details\nThe divider is wrong.";
    context.answer = "Done: the **driver** builds.";
    context.modified_files = {{"src/uart.c", AiModifiedFileStatus::modified, 12, 3}};
    context.model = "fixture-model";
    context.reasoning_effort = "high";
    services.list_definitions = [] { return Result(fixture<std::vector<AgentReportDefinition>>("definitions.json")); };
    services.load_images = [this](std::string_view, const std::vector<std::string>& ids) {
      ++image_loads;
      std::vector<AiPresentedImage> found;
      if (vanish_after_loads && static_cast<std::size_t>(image_loads) > *vanish_after_loads) return Result(found);
      for (const auto& image : stored) {
        if (std::find(ids.begin(), ids.end(), image.id) != ids.end()) found.push_back(image);
      }
      return Result(found);
    };
    services.profile_folder = [this]() -> Result<fs::path> { return dir.path() / "profile"; };
    services.evidence_rules = {[](const Value& evidence) -> Result<Value> { return evidence; },
                               [](const Value&, const Value&) -> Status { return {}; }};
    services.check_evidence_png = [](const Value&, std::string_view) -> Result<std::string> { return fail("no PNG check"); };
    services.now = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(kMillis)); };
  }

  fs::path workspace() const { return dir.path() / "workspace"; }
  fs::path folder() const { return workspace() / ".ai" / "docs" / "report"; }

  std::string error() {
    auto written = write_agent_reports(context, services);
    return written ? std::string("(no error)") : written.error().message;
  }
};

// What xmllint's HTML parser finds wrong with a page, less its one blind spot: it predates the
// HTML5 sectioning elements and calls each of them an invalid tag.
std::string xmllint_complaints(const fs::path& page) {
  std::string command = "xmllint --html --noout '" + page.string() + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "xmllint did not start";
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  std::string complaints = status == 0 ? "" : "xmllint exit status " + std::to_string(status) + "\n";
  std::istringstream lines(output);
  auto html5_tag = [](const std::string& line) {
    for (std::string_view tag : {"article", "header", "main", "section", "details", "summary", "figure", "figcaption",
                                 "footer"}) {
      if (line.find("Tag " + std::string(tag) + " invalid") != std::string::npos) return true;
    }
    return false;
  };
  for (std::string line; std::getline(lines, line);) {
    bool complaint =
        line.find("parser error :") != std::string::npos || line.find("parser warning :") != std::string::npos;
    if (complaint && !html5_tag(line)) complaints += line + "\n";
  }
  return complaints;
}

TEST(ReportWriter, WritesOnePagePerCalledReport) {
  for (bool english : {false, true}) {
    Turn turn;
    turn.context.english = english;
    auto written = write_agent_reports(turn.context, turn.services);
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_EQ(written->size(), 2u);

    const AgentReportFile& model = (*written)[0];
    EXPECT_EQ(model.name, "agent-report-1767225600123-fix-the-uart-driver.html");
    EXPECT_EQ(model.path, (fs::canonical(turn.folder()) / model.name).string());
    EXPECT_EQ(model.title, "Fix the UART <driver>");
    EXPECT_EQ(model.plugin_id, "acme.reports");
    EXPECT_EQ(model.plugin_name, "Acme Reports");
    EXPECT_EQ(model.contribution_id, "summary");
    // The static report takes its title from the request's first meaningful line.
    EXPECT_EQ((*written)[1].name, "agent-report-1767225600123-fix-the-uart-driver-build.html");
    EXPECT_EQ((*written)[1].title, "Fix the UART driver build");

    std::string page = read_text(model.path);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("<title>Fix the UART &lt;driver&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find(english ? "Created: 2026-01-01 08:00:00 China Standard Time (UTC+8)"
                                : "生成时间: 2026-01-01 08:00:00 北京时间 (UTC+8)"),
              std::string::npos);
    EXPECT_NE(page.find(english ? "<h3>Evidence images</h3>" : "<h3>证据图片</h3>"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"uart-wave.png\""), std::string::npos);
    EXPECT_NE(page.find("<p>Reworked the **baud** divider.</p>"), std::string::npos);
    EXPECT_NE(page.find("Ready for review &amp; test."), std::string::npos);
    EXPECT_NE(page.find("make stopped"), std::string::npos);  // the failed activity's reason
    EXPECT_NE(page.find("Reviewer"), std::string::npos);      // the subagent
    // Report tool calls never show among their own report's tool results.
    EXPECT_EQ(page.find(kSummaryTool), std::string::npos);
    EXPECT_EQ(xmllint_complaints(model.path), "");

    std::string facts = read_text((*written)[1].path);
    EXPECT_NE(facts.find("uart.c: 120 lines &lt;b&gt;"), std::string::npos);
    EXPECT_NE(facts.find("Done: the <strong>driver</strong> builds."), std::string::npos);
    EXPECT_NE(facts.find(english ? "<html lang=\"en-US\">" : "<html lang=\"zh-CN\">"), std::string::npos);
    EXPECT_EQ(xmllint_complaints((*written)[1].path), "");
  }
}

TEST(ReportWriter, SymbolicLinkOnTheWayIsRefusedAndNothingWritten) {
  Turn turn;
  fs::create_directory(turn.dir.path() / "elsewhere");
  fs::create_directory_symlink(turn.dir.path() / "elsewhere", turn.workspace() / ".ai");
  EXPECT_EQ(turn.error(),
            "Agent report directory cannot contain symbolic links: " + (turn.workspace() / ".ai").string());
  EXPECT_TRUE(fs::is_empty(turn.dir.path() / "elsewhere"));

  Turn file_in_the_way;
  file_in_the_way.dir.write("workspace/.ai/docs", "not a folder");
  EXPECT_EQ(file_in_the_way.error(),
            "Agent report path is not a directory: " + (file_in_the_way.workspace() / ".ai" / "docs").string());
}

TEST(ReportWriter, NoCalledReportTouchesNothing) {
  Turn turn;
  std::erase_if(turn.context.events, [](const auto& event) { return event.tool_name && event.tool_name->starts_with("plugin_acme_reports"); });
  auto written = write_agent_reports(turn.context, turn.services);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_TRUE(written->empty());
  EXPECT_FALSE(fs::exists(turn.workspace() / ".ai"));

  Turn failed_call;  // a report tool call that failed does not ask for its report
  for (auto& event : failed_call.context.events) {
    if (event.tool_name && event.tool_name->starts_with("plugin_acme_reports")) event.tool_ok = false;
  }
  EXPECT_TRUE(write_agent_reports(failed_call.context, failed_call.services)->empty());
}

Value& summary_result(Turn& turn) {
  for (auto& event : turn.context.events) {
    if (event.tool_name == kSummaryTool) return (*event.tool_result)["result"];
  }
  throw std::logic_error("fixture without the summary report call");
}

Value& plot_asset(Turn& turn) {
  for (auto& event : turn.context.events) {
    if (event.tool_call_id == "call-plot") return (*event.tool_result)["result"]["imageAssets"][0];
  }
  throw std::logic_error("fixture without the plot");
}

TEST(ReportWriter, RefusalsOfOneReport) {
  const std::string image(kImageId);
  struct Case {
    std::string name;
    std::function<void(Turn&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"no input", [](Turn& t) { summary_result(t).erase("input"); },
       "Model-generated Agent report `summary` is missing its structured tool input"},
      {"no activities", [](Turn& t) { summary_result(t)["input"].erase("toolActivities"); },
       "Model-generated Agent report `summary` is missing required toolActivities"},
      {"unreadable", [](Turn& t) { summary_result(t)["input"]["title"] = 7; },
       "Invalid model-generated Agent report content: invalid type: integer `7`, expected a string"},
      {"unbound activity", [](Turn& t) { summary_result(t)["input"]["toolActivities"][0]["toolResultIndex"] = 9; },
       "Model-generated tool activity `read_file` does not match a unique recorded tool result"},
      {"image gone", [](Turn& t) { t.stored.clear(); }, "Unable to resolve Agent report image asset `" + image + "`"},
      {"mime type", [](Turn& t) { t.stored[0].mime_type = "image/jpeg"; },
       "Agent report image `" + image + "` MIME type does not match the record"},
      {"removed while rendering", [](Turn& t) { t.vanish_after_loads = 1; },
       "Agent report image ownership changed during rendering"},
      {"evidence needs a PNG",
       [](Turn& t) {
         plot_asset(t)["evidence"] = Value{{"windowId", "w1"}};
         t.stored[0].data_url = "data:image/webp;base64,AAAA";
       },
       "PLUGIN_IMAGE_EVIDENCE_INVALID: expected PNG asset"},
      {"evidence PNG bytes", [](Turn& t) { plot_asset(t)["evidence"] = Value{{"windowId", "w1"}}; }, "no PNG check"},
      {"clock", [](Turn& t) { t.services.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-1)); }; },
       "System clock is before the Unix epoch: the clock reads 1000 ms before 1970-01-01 00:00:00 UTC"},
      {"definitions", [](Turn& t) { t.services.list_definitions = [] { return Result<std::vector<AgentReportDefinition>>(fail("plugins unreadable")); }; },
       "plugins unreadable"},
  };
  for (const auto& c : cases) {
    Turn turn;
    c.change(turn);
    EXPECT_EQ(turn.error(), c.expected) << c.name;
  }
}

TEST(ReportWriter, EvidenceImageIsCaptionedByItsChecker) {
  Turn turn;
  plot_asset(turn)["evidence"] = Value{{"windowId", "w1"}};
  turn.services.check_evidence_png = [](const Value& evidence, std::string_view png) -> Result<std::string> {
    if (evidence["windowId"] != "w1" || png != std::string_view("\x89PNG\r\n\x1a\n", 8)) return fail("wrong input");
    return std::string("0..2 s <window>");
  };
  auto written = write_agent_reports(turn.context, turn.services);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_NE(read_text((*written)[0].path).find("<figcaption>0..2 s &lt;window&gt;</figcaption>"), std::string::npos);
}

TEST(ReportWriter, ReportOfTheEarlierExchange) {
  Turn turn;
  // This turn only asked for the static report: it changed nothing and ran no tool of substance.
  std::erase_if(turn.context.events, [](const auto& event) {
    return event.type != "tool_result" || event.tool_call_id != "call-facts";
  });
  turn.context.modified_files.clear();
  turn.context.user_request = "Write the report";
  turn.context.answer = "Report requested.";
  AiConversationReportFacts facts;
  facts.source_message_id = "assistant-0";
  facts.modified_files = {{"src/led.c", AiModifiedFileStatus::added, 40, 0}};
  facts.tool_results = {{"apply_patch", std::nullopt, "call-0", true, "patched led.c", {}, {}},
                        {std::string(kFactsTool), std::string("Acme Reports"), "call-old", true, "", {}, {}}};
  turn.context.history = {
      {std::nullopt, "user", "Context\nUser request:\n  Blink the LED faster  ", {}, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "assistant", "  The LED now blinks at 4 Hz.  ", {}, std::nullopt, facts, std::nullopt},
      {std::nullopt, "user", "Write the report", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  auto written = write_agent_reports(turn.context, turn.services);
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_EQ(written->size(), 1u);
  EXPECT_EQ((*written)[0].title, "Blink the LED faster");
  std::string page = read_text((*written)[0].path);
  EXPECT_NE(page.find("The LED now blinks at 4 Hz."), std::string::npos);
  EXPECT_NE(page.find("src/led.c"), std::string::npos);
  EXPECT_NE(page.find("patched led.c"), std::string::npos);
  EXPECT_NE(page.find("assistant-0"), std::string::npos);
  EXPECT_EQ(page.find("call-old"), std::string::npos);

  // A turn that did work of its own reports on itself.
  AgentReportSource own = choose_report_source(turn.context, {std::string(kFactsTool)}, turn.services.evidence_rules);
  EXPECT_EQ(own.user_request, "Blink the LED faster");
  turn.context.modified_files = {{"a.c", AiModifiedFileStatus::added, 1, 0}};
  own = choose_report_source(turn.context, {std::string(kFactsTool)}, turn.services.evidence_rules);
  EXPECT_EQ(own.user_request, "Write the report");
  EXPECT_EQ(own.facts.message_id, "assistant-1");
}

TEST(ReportWriter, SameTitleInTheSameMillisecondGetsASuffix) {
  Turn turn;
  ASSERT_TRUE(write_agent_reports(turn.context, turn.services));
  auto again = write_agent_reports(turn.context, turn.services);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)[0].name, "agent-report-1767225600123-fix-the-uart-driver-1.html");
}

}  // namespace
}  // namespace mirel::agent
