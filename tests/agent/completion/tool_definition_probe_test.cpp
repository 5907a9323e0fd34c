#include "agent/completion/tool_definition_probe.h"

#include <gtest/gtest.h>

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

json tool(const std::string& name, const std::string& description) {
  return {{"type", "function"}, {"function", {{"name", name}, {"description", description}, {"parameters", json::object()}}}};
}

ModelInputProjection projection_of(const std::vector<json>& tools, const std::string& capability = "cap") {
  json body = {{"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}, {"tools", tools}};
  return project_model_input(provider::ApiKind::OpenAiChat, body, capability);
}

json details_of(const std::string& line) { return json::parse(line.substr(line.find(" details=") + 9)); }

TEST(ToolDefinitionProbe, BaselineThenSilenceThenChanges) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<json> tools = {tool("read", "a"), tool("write", "b"), tool("read", "c"), tool("x", "d"), tool("y", "e")};
  auto lines = tool_definition_probe_lines("probe-s", "m", "m:1", AiProviderRequestKind::main_trajectory,
                                           projection_of(tools), t0);
  ASSERT_EQ(lines.size(), 3u);  // probe line, two snapshot lines (4 + 1 tools)
  json details = details_of(lines[0]);
  EXPECT_EQ(details["state"], "baseline");
  EXPECT_EQ(details["comparisonComplete"], false);
  EXPECT_EQ(details["totalTools"], 5);
  EXPECT_TRUE(lines[0].starts_with("AI tool definition probe session=probe-s message=m requestKind=main_trajectory requestRound=m:1 toolsFingerprint="));
  const json first_chunk = details_of(lines[1]);
  EXPECT_EQ(first_chunk["tools"][2]["occurrence"], 1);  // the second "read"

  EXPECT_TRUE(tool_definition_probe_lines("probe-s", "m", "m:2", AiProviderRequestKind::main_trajectory,
                                          projection_of(tools), t0 + std::chrono::milliseconds(5))
                  .empty());

  std::vector<json> changed = tools;
  changed[1] = tool("write", "new text");
  lines = tool_definition_probe_lines("probe-s", "m", "m:3", AiProviderRequestKind::main_trajectory,
                                      projection_of(changed), t0 + std::chrono::milliseconds(12));
  ASSERT_EQ(lines.size(), 4u);
  details = details_of(lines[0]);
  EXPECT_EQ(details["state"], "changed");
  EXPECT_EQ(details["gapMs"], 7);
  EXPECT_EQ(details["previousRequestRound"], "m:2");
  EXPECT_EQ(details["description"], 1);
  EXPECT_EQ(details_of(lines[3])["changes"][0]["fields"], json::array({"description"}));

  // Another request kind has its own baseline.
  lines = tool_definition_probe_lines("probe-s", "m", "m:4", AiProviderRequestKind::context_summary,
                                      projection_of(changed), t0);
  EXPECT_EQ(details_of(lines[0])["state"], "baseline");
}

TEST(ToolDefinitionProbe, MovingAToolMarksOrder) {
  const auto now = std::chrono::steady_clock::now();
  const std::vector<json> tools = {tool("a", ""), tool("b", ""), tool("c", "")};
  tool_definition_probe_lines("order-s", "m", "1", AiProviderRequestKind::main_trajectory, projection_of(tools), now);
  auto lines = tool_definition_probe_lines("order-s", "m", "2", AiProviderRequestKind::main_trajectory,
                                           projection_of({tool("c", ""), tool("a", ""), tool("b", "")}), now);
  EXPECT_EQ(details_of(lines[0])["order"], 3);
  lines = tool_definition_probe_lines("order-s", "m", "3", AiProviderRequestKind::main_trajectory,
                                      projection_of({tool("a", ""), tool("b", "")}), now);
  const json details = details_of(lines[0]);
  EXPECT_EQ(details["order"], 0);
  EXPECT_EQ(details["removed"], 1);
}

TEST(ToolDefinitionProbe, LoggableIdentifier) {
  EXPECT_EQ(loggable_identifier("msg-1:2_a.b"), "msg-1:2_a.b");
  for (std::string text : {std::string("a b"), std::string(""), std::string(97, 'a'), std::string("\xC3\xA9")}) {
    const std::string shown = loggable_identifier(text);
    EXPECT_TRUE(shown.starts_with("redacted-")) << text;
    EXPECT_EQ(shown.size(), 9u + 32u);
  }
}

}  // namespace
}  // namespace mirel::agent
