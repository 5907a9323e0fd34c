#include "agent/turn/text_protocols.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel::agent {
namespace {

TEST(TextProtocols, RetiredToolRequestsAreRecognised) {
  const std::pair<std::string, bool> cases[] = {
      {"I would use mirel_ai_tool here.", false},
      {"mirel_ai_tool with \"calls\" only", false},
      {"```MIREL_AI_TOOL\n{}\n```", true},
      {"<mirel_ai_tool>{}</mirel_ai_tool>", true},
      {"  {\"calls\":[{\"name\":\"read_file\"}]}", true},
      {"x {\"calls\":[{\"name\":\"read_file\"}]}", false},
      {"see mirel_ai_tool: {\"calls\":[{\"name\":\"a\"}]}", true},
      {"[MIREL_AI assistant workspace tool action request - already executed]", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(contains_text_tool_protocol(text), expected) << text;
}

TEST(TextProtocols, SubagentRequestsAndDsmlQuestions) {
  EXPECT_TRUE(detect_text_subagent_protocol("<MIREL_AI_SUBAGENTS>"));
  EXPECT_FALSE(detect_text_subagent_protocol("mirel_ai_subagents alone"));
  EXPECT_TRUE(detect_text_subagent_protocol("mirel_ai_subagents {\"tasks\":[{\"prompt\":\"x\"}]}"));
  EXPECT_TRUE(asks_for_tool_protocol_text("Please EXPLAIN the DSML format"));
  EXPECT_TRUE(asks_for_tool_protocol_text("展示 dsml 原文"));
  EXPECT_FALSE(asks_for_tool_protocol_text("explain the build"));
  EXPECT_FALSE(asks_for_tool_protocol_text("dsml?"));
}

TEST(TextProtocols, LeadingJsonObjectEndHonoursStrings) {
  EXPECT_EQ(leading_json_object_end(R"(  {"a":"}{\"}"} tail)"), 15u);
  EXPECT_EQ(leading_json_object_end(R"({"a":{"b":1}})"), 13u);
  EXPECT_EQ(leading_json_object_end(R"({"a":1)"), std::nullopt);
  EXPECT_EQ(leading_json_object_end("x{}"), std::nullopt);
}

TEST(TextProtocols, LegacyBlockEnds) {
  struct Case {
    std::string text;
    std::optional<std::size_t> end;
  };
  const std::string fence_object = "Now:\n```mirel_ai_tool\n{\"calls\":[]}\n```\nmore";
  const std::string fence_then_text = "```mirel_ai_tool\n{\"calls\":[]} and then";
  const std::string example = "Here is an example:\n```mirel_ai_subagents\n{\"tasks\":[{\"prompt\":\"x\"}]}\n```";
  const std::string delegated = "I will delegate this:\n```mirel_ai_subagents\n{\"tasks\":[{\"prompt\":\"x\"}]}\n```";
  const std::string tag_then_fence = "0123456789<mirel_ai_tool>{\"a\":1}</MIREL_AI_TOOL> 0123```mirel_ai_tool\n{}\n```";
  const std::string bare = " \n {\"calls\":[1]} trailing";
  const std::string fence_lines = "```mirel_ai_tool\nnot json\n  ```  \nafter";
  const Case cases[] = {
      {fence_object, fence_object.find("\nmore")},  // just past the closing backquotes
      {fence_then_text, fence_then_text.find(" and")},
      {"```mirel_ai_tool\n{\"calls\":[", std::nullopt},
      {example, std::nullopt},
      {delegated, delegated.size()},
      {tag_then_fence, tag_then_fence.find(" 0123")},
      {bare, bare.find(" trailing")},
      {fence_lines, fence_lines.find("after")},
      {"<mirel_ai_tool> plain </mirel_ai_tool>!", 38u},
      {"plain answer", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_text_tool_protocol(c.text), c.end) << c.text;
}

}  // namespace
}  // namespace mirel::agent
