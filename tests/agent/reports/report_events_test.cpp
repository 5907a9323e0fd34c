#include "agent/reports/report_events.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using json::Value;

AiAgentStreamEvent event(std::string_view text) {
  auto decoded = json::decode<AiAgentStreamEvent>(*json::parse(text));
  if (!decoded) ADD_FAILURE() << decoded.error().message;
  return *decoded;
}

// Valid evidence of the test is an object with `windowId`.
ImageEvidenceRules rules() {
  return {[](const Value& evidence) -> Result<Value> {
            if (!evidence.is_object() || !evidence.contains("windowId")) return fail("invalid evidence");
            return evidence;
          },
          [](const Value&, const Value&) -> Status { return {}; }};
}

TEST(ReportEvents, ToolResultFacts) {
  const ToolNameSet excluded = {"report_tool"};
  auto fact = report_tool_result_from_event(
      event(R"({"type":"tool_result","toolName":"capture","pluginName":"Scope","toolCallId":"c1","toolOk":true,
               "text":"  shown  ","toolResult":{"ok":false,"result":{
                 "imageAssets":[{"imageId":"i1","name":"a.png","mimeType":"image/png","evidence":{"windowId":"w"}},
                                {"imageId":"i2","name":"b.png","mimeType":"image/png","evidence":{"bad":1}},
                                {"imageId":"i3","name":"c.png"}],
                 "contentAssets":[{"contentId":"content-1","format":"f","version":1,"sha256":"s","title":"t","blocks":[]},
                                  {"junk":true}]}}})"),
      excluded, rules());
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->name, "capture");
  EXPECT_EQ(fact->plugin_name, "Scope");
  EXPECT_EQ(fact->tool_call_id, "c1");
  EXPECT_TRUE(fact->ok);  // the recorded outcome wins over the result's own flag
  EXPECT_EQ(fact->detail, "shown");
  ASSERT_EQ(fact->image_assets.size(), 2u);
  EXPECT_EQ(fact->image_assets[0].evidence, (Value{{"windowId", "w"}}));
  EXPECT_FALSE(fact->image_assets[1].evidence);  // invalid evidence is dropped, the image stays
  ASSERT_EQ(fact->content_assets.size(), 1u);
  EXPECT_EQ(fact->content_assets[0].content_id, "content-1");

  // Without a recorded outcome the carried result decides; without either the call failed.
  EXPECT_TRUE(report_tool_result_from_event(event(R"({"type":"tool_result","toolName":"t","toolResult":{"ok":true}})"),
                                            excluded, rules())->ok);
  EXPECT_FALSE(report_tool_result_from_event(event(R"({"type":"tool_result","toolName":"t"})"), excluded, rules())->ok);

  auto searched = report_tool_result_from_event(event(R"({"type":"web_search.failed","toolCallId":"w1","text":"down"})"),
                                                excluded, rules());
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->name, "web_search");
  EXPECT_FALSE(searched->ok);
  EXPECT_EQ(searched->detail, "down");
  EXPECT_TRUE(report_tool_result_from_event(event(R"({"type":"web_search.result"})"), excluded, rules())->ok);

  for (std::string_view other : {R"({"type":"tool_result","toolName":"report_tool","toolOk":true})",
                                 R"({"type":"tool_result","toolOk":true})", R"({"type":"tool_start","toolName":"t"})",
                                 R"({"type":"web_search.started"})"}) {
    EXPECT_FALSE(report_tool_result_from_event(event(other), excluded, rules())) << other;
  }

  std::string long_text(5000, 'x');
  auto bounded = report_tool_result_from_event(
      event(R"({"type":"tool_result","toolName":"t","text":")" + long_text + R"("})"), excluded, rules());
  EXPECT_EQ(bounded->detail, "... earlier output omitted ...\n" + std::string(3999, 'x'));
}

TEST(ReportEvents, SubagentFactsAndSubstance) {
  std::vector<AiAgentStreamEvent> events = {
      event(R"({"type":"subagent_result","subagent":{"name":"A","role":"review","status":"done","error":null}})"),
      event(R"({"type":"subagent_result","subagent":{"name":"B","role":null,"status":"done","error":"boom"}})"),
      event(R"({"type":"subagent_result","subagent":{"name":"C","status":"failed"}})"),
      event(R"({"type":"subagent_start","subagent":{"name":"D","status":"running"}})"),
      event(R"({"type":"subagent_result"})"),
  };
  auto facts = report_subagent_facts(events);
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0], (AiConversationReportSubagent{"A", "review", true}));
  EXPECT_EQ(facts[1], (AiConversationReportSubagent{"B", std::nullopt, false}));
  EXPECT_FALSE(facts[2].ok);
  EXPECT_TRUE(has_substantive_event(events, {}));

  const ToolNameSet report = {"plugin_report"};
  struct Case {
    std::string event;
    bool substantive;
  } cases[] = {
      {R"({"type":"tool_result","toolName":"read_file","toolOk":true})", false},
      {R"({"type":"tool_result","toolName":"list_mcp_servers","toolOk":true})", false},
      {R"({"type":"tool_result","toolName":"read_file","pluginName":"P","toolOk":true})", true},
      {R"({"type":"tool_result","toolName":"apply_patch","toolOk":true})", true},
      {R"({"type":"tool_result","toolName":"apply_patch","toolOk":false})", false},
      {R"({"type":"tool_result","toolName":"plugin_report","pluginName":"P","toolOk":true})", false},
      {R"({"type":"subagent_result","subagent":{"name":"B","status":"done","error":"boom"}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_substantive_event({event(c.event)}, report), c.substantive) << c.event;
}

TEST(ReportEvents, ReportToolResultAndContext) {
  AgentReportDefinition definition{"acme.reports", "Acme", "1", "summary", "Summary", AgentReportRenderer::model_v1};
  std::string name = agent_report_tool_name(definition);
  std::vector<AiAgentStreamEvent> events = {
      event(R"({"type":"tool_result","toolName":")" + name + R"(","toolOk":true,"toolResult":{"result":{"input":1}}})"),
      event(R"({"type":"tool_result","toolName":")" + name + R"(","toolOk":true,"toolResult":{"input":2}})"),
      event(R"({"type":"tool_result","toolName":")" + name + R"(","toolOk":false,"toolResult":{"input":3}})"),
      event(R"({"type":"tool_result","toolName":")" + name + R"(","toolOk":true})"),
      event(R"({"type":"tool_result","toolName":"read_file","toolOk":true})"),
  };
  EXPECT_EQ(find_report_tool_result(definition, events), (Value{{"input", 2}}));
  events.erase(events.begin() + 1);
  EXPECT_EQ(find_report_tool_result(definition, events), (Value{{"input", 1}}));
  EXPECT_EQ(successful_tool_names(events), (ToolNameSet{name, "read_file"}));

  auto context = new_tool_activity_context(events, {name}, {{"read_file", "Reader", "reads"}, {"read_file", "Later", "wins"}},
                                           true, rules());
  ASSERT_EQ(context.tool_results.size(), 1u);
  EXPECT_EQ(context.tool_results[0].name, "read_file");
  EXPECT_EQ(context.registered_tools.at("read_file").title, "Later");
  EXPECT_TRUE(context.english);
}

}  // namespace
}  // namespace mirel::agent
