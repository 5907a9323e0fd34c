#include "agent/reports/tool_activities.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using json::Value;

Value parse(std::string_view text) { return *json::parse(text); }

AiConversationReportToolResult fact(std::string name, std::optional<std::string> call, bool ok, std::string detail = "",
                                    std::vector<AiConversationReportImageAsset> images = {}) {
  AiConversationReportToolResult result;
  result.name = std::move(name);
  result.tool_call_id = std::move(call);
  result.ok = ok;
  result.detail = std::move(detail);
  result.image_assets = std::move(images);
  return result;
}

// Evidence rules of the test: valid evidence is an object with `windowId`; a requirement is met
// when the evidence's `duration` equals the required one.
ImageEvidenceRules test_rules() {
  return {[](const Value& evidence) -> Result<Value> {
            if (!evidence.is_object() || !evidence.contains("windowId")) return fail("invalid image evidence");
            return evidence;
          },
          [](const Value& evidence, const Value& requirements) -> Status {
            if (evidence.value("duration", 0) == requirements.value("duration", 0)) return {};
            return fail("REPORT_IMAGE_REQUIREMENT_MISMATCH: duration");
          }};
}

ToolActivityContext context_of(std::vector<AiConversationReportToolResult> results, bool english = true) {
  ToolActivityContext context;
  context.tool_results = std::move(results);
  context.english = english;
  return context;
}

std::string base(std::string_view activities) {
  return R"({"title":"T","summary":"S","sections":[{"heading":"h","paragraphs":["p"],"bullets":[]}],"conclusion":"C")" +
         std::string(activities) + "}";
}

std::string run_error(const ToolActivityContext& context, std::string_view arguments) {
  auto result = parse_report_tool_activities(context, AgentReportRenderer::model_v2, parse(arguments), test_rules());
  return result.ok() ? std::string() : result.error().message;
}

TEST(ToolActivities, DerivedWhenTheModelGivesNone) {
  std::vector<AiConversationReportToolResult> results;
  for (int i = 0; i < 70; ++i) results.push_back(fact("read_file", "c" + std::to_string(i), true));
  auto context = context_of(results);
  auto prepared = parse_report_tool_activities(context, AgentReportRenderer::model_v2, parse(base("")), test_rules());
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  ASSERT_EQ((*prepared)["toolActivities"].size(), 64u);
  EXPECT_EQ((*prepared)["toolActivities"][2],
            parse(R"({"toolResultIndex":2,"toolName":"read_file","toolCallId":"c2","activity":"Read file",
                      "purpose":"Run Read file for the current task and capture a verifiable runtime result.",
                      "result":"The tool completed successfully.","failureReason":""})"));
}

TEST(ToolActivities, BindingTable) {
  auto context = context_of({fact("read_file", "c0", true), fact("read_file", "c1", true),
                             fact("build", "c2", false, "**make** failed"), fact("build", std::nullopt, false)});
  struct Case {
    std::string activities;
    std::string error;
  };
  const Case cases[] = {
      {R"([{"toolName":"read_file"},{"toolName":"read_file"},{"toolName":"read_file"}])",
       "Agent report toolName `read_file` does not match a recorded tool result"},
      {R"([{"index":"+2"}])", ""},
      {R"([{"index":"-1"}])", "Agent report toolResultIndex must be a non-negative integer"},
      {R"([{"index":2.5}])", "Agent report toolResultIndex must be a non-negative integer"},
      {R"([{"toolResultIndex":9}])", "Agent report toolResultIndex 9 does not match a recorded tool result"},
      {R"([{"toolResultIndex":1},{"toolResultIndex":1}])", "Agent report toolResultIndex 1 was referenced more than once"},
      {R"([{"toolResultIndex":1,"toolCallId":" c1 "}])", ""},
      {R"([{"toolResultIndex":1,"toolCallId":"c0"}])", "Agent report toolResultIndex 1 conflicts with toolCallId `c0`"},
      {R"([{"toolCallId":"c9"}])", "Agent report toolCallId `c9` does not match a recorded tool result"},
      {R"([{"toolResultIndex":0,"toolName":"wrong"}])", ""},
      {R"([{},{},{},{},{}])", "Agent report tool activity requires toolResultIndex, toolCallId, or toolName"},
      {R"(["x"])", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(run_error(context, base(R"(,"toolActivities":)" + c.activities)), c.error) << c.activities;

  auto prepared = parse_report_tool_activities(
      context, AgentReportRenderer::model_v2,
      parse(base(R"(,"tool_activities":[{"index":0,"toolName":"wrong","failureReason":"ignored","extra":1},
                 {"toolResultIndex":2,"failureReason":" "},{"toolResultIndex":3,"activity":"  Built  "}])")),
      test_rules());
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  const Value& list = (*prepared)["toolActivities"];
  EXPECT_EQ(list[0]["toolName"], "read_file");
  EXPECT_EQ(list[0]["failureReason"], "");
  EXPECT_FALSE(list[0].contains("extra"));
  EXPECT_EQ(list[1]["failureReason"], "make failed");
  EXPECT_EQ(list[2]["failureReason"], "The recorded tool result failed without a detailed runtime reason.");
  EXPECT_EQ(list[2]["activity"], "Built");
  EXPECT_FALSE(list[2].contains("toolCallId"));

  Value malformed = parse(R"({"toolActivities":7})");
  EXPECT_EQ(*parse_report_tool_activities(context, AgentReportRenderer::model_v1, malformed, test_rules()), malformed);
  EXPECT_EQ(run_error(context, R"(["T","S",[],"C"])"), "Model-generated Agent report is missing required toolActivities");
}

TEST(ToolActivities, Titles) {
  struct Case {
    std::string name;
    std::optional<std::string> plugin;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {"plugin_read_file", std::nullopt, "Read file", "读取文件"},
      {"mcp_query_0123456789ab", std::nullopt, "Mcp query", "执行 mcp query"},
      {"list_workspace", std::nullopt, "List workspace", "执行 list workspace"},
      {"_", std::nullopt, "Run tool", "执行工具"},
      {"dump_0123456789a", std::nullopt, "Dump 0123456789a", "执行 dump 0123456789a"},
      {"anything", std::string("**Scope**"), "Use Scope", "使用 Scope"},
      {"registered", std::nullopt, "Registered title", "Registered title"},
      {"same", std::nullopt, "Same", "执行 same"},
  };
  for (const Case& c : cases) {
    for (bool english : {true, false}) {
      auto context = context_of({}, english);
      context.registered_tools["registered"] = {"Registered `title`", "Does things"};
      context.registered_tools["same"] = {"same", ""};
      auto result = fact(c.name, "c", true);
      result.plugin_name = c.plugin;
      EXPECT_EQ(derive_tool_activity_title(context, result), english ? c.english : c.chinese) << c.name;
    }
  }
  auto chinese = context_of({}, false);
  EXPECT_EQ(derive_tool_activity_purpose(chinese, fact("read_file", "c", true)), "为当前任务执行“读取文件”，并取得可核验的运行时结果。");
  EXPECT_EQ(derive_tool_activity_result(false, fact("x", "c", false)), "工具执行失败，运行时未返回更多详情。");
}

TEST(ToolActivities, ImagesAreCheckedAndWrittenBack) {
  auto image = [](std::string id, std::optional<Value> evidence = std::nullopt) {
    return AiConversationReportImageAsset{std::move(evidence), std::move(id), "shot.png", "image/png"};
  };
  Value old_requirement = parse(R"({"windowId":"w","dataEpoch":"1","duration":5,"requirements":{"duration":5}})");
  Value new_requirement = parse(R"({"windowId":"w","dataEpoch":"1","duration":9,"requirements":{"duration":9}})");
  auto context = context_of({fact("scope", "c0", true, "", {image("i0", old_requirement)}),
                             fact("scope", "c1", true, "", {image("i1", new_requirement), image("plain")}),
                             fact("scope", "c2", false, "", {image("i2")})});
  std::string activities = R"(,"toolActivities":[{"toolResultIndex":0},{"toolResultIndex":1},{"toolResultIndex":2,"failureReason":"x"}])";
  struct Case {
    std::string images;
    std::string error;
  };
  const Case cases[] = {
      {R"([{"toolCallId":"c9","imageId":"i0"}])", "REPORT_IMAGE_OWNER_MISSING"},
      {R"([{"toolCallId":"c2","imageId":"i2"}])", "REPORT_IMAGE_SOURCE_FAILED: image must come from a successful tool result"},
      {R"([{"toolCallId":"c1","imageId":"plain"}])", ""},
      {R"([{"toolCallId":"c1","imageId":"i1"}])", ""},
      {R"([{"toolCallId":"c0","imageId":"i0"}])", "REPORT_IMAGE_REQUIREMENT_MISMATCH: duration"},
      {R"([{"toolCallId":"c1","imageId":"missing"}])", "Model-generated report image `missing` was not returned by tool call `c1`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_error(context, base(activities + R"(,"images":)" + c.images)), c.error) << c.images;
  }
  // Chosen automatically: the older image i0 must meet the newer requirement of its window.
  EXPECT_EQ(run_error(context, base(activities)), "REPORT_IMAGE_REQUIREMENT_MISMATCH: duration");
  auto prepared = parse_report_tool_activities(
      context, AgentReportRenderer::model_v2,
      parse(base(activities + R"(,"images":[{"tool_call_id":"c1","image_id":"i1","caption":" cap "}])")), test_rules());
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  EXPECT_EQ((*prepared)["images"], parse(R"([{"caption":"cap","imageId":"i1","toolCallId":"c1"}])"));

  ModelGeneratedReport report;
  report.sections.push_back({"a", {}, {}, std::nullopt, {{"c1", "i1", std::nullopt}}});
  report.sections.push_back({"b", {}, {}, std::nullopt, {{"c1", "plain", std::nullopt}}});
  auto verified = verified_report_images(report, context.tool_results, test_rules());
  ASSERT_TRUE(verified.ok()) << verified.error().message;
  EXPECT_EQ((*verified)[1], parse(R"({"evidence":null,"imageId":"plain","mimeType":"image/png","name":"shot.png",
                                      "toolCallId":"c1","toolName":"scope"})"));
  EXPECT_EQ(validate_finite_image_evidence(Value("text"), test_rules()), std::nullopt);
}

}  // namespace
}  // namespace mirel::agent

#include "agent/reports/report_tool_listing.h"

namespace mirel::agent {
namespace {

TEST(ReportToolListing, ListsResultsForTheModelAndFactsForTheWriter) {
  EXPECT_EQ(render_report_tool_results_text({}), "[]");
  auto with_plugin = fact("scope", "c0", true, "", {{json::Value("not evidence"), "i0", "a.png", "image/png"},
                                                    {std::nullopt, "i1", "b.png", "image/png"}});
  with_plugin.plugin_name = " Scope ";
  with_plugin.content_assets.push_back(ContentAssetMetadata{"content-x", "f", 1, "s", "t", {}});
  auto host = fact("read_file", std::nullopt, false, std::string(4100, 'x'));
  auto listing = build_available_tool_results({with_plugin, host}, 0);
  EXPECT_EQ(listing[0]["source"], " Scope ");
  EXPECT_EQ(listing[0]["contentAssets"][0]["contentId"], "content-x");
  EXPECT_EQ(listing[0]["imageAssets"][1],
            parse(R"({"evidence":null,"imageId":"i1","mimeType":"image/png","name":"b.png"})"));
  EXPECT_EQ(listing[1]["source"], "Mirel AI host");
  EXPECT_TRUE(listing[1]["toolCallId"].is_null());
  EXPECT_FALSE(listing[1].contains("contentAssets"));
  EXPECT_EQ(listing[1]["index"], 1);

  auto facts = report_tool_result_facts({with_plugin, fact("agent_report_x", "c9", true), host}, {"agent_report_x"},
                                        test_rules());
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].image_assets.size(), 2u);
  EXPECT_FALSE(facts[0].image_assets[0].evidence);
  EXPECT_EQ(facts[1].name, "read_file");
  EXPECT_TRUE(facts[1].detail.starts_with("... earlier output omitted ...\n"));
  EXPECT_EQ(facts[1].detail.size(), std::string("... earlier output omitted ...\n").size() + 3999);
}

}  // namespace
}  // namespace mirel::agent
