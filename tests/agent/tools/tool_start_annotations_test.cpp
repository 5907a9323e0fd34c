// The plugin tool label and the skill read of a tool_start event.

#include <gtest/gtest.h>

#include "agent/tools/tool_start_annotations.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

TEST(ToolStartAnnotations, StepDebugKindIsTheOnlyActionVariant) {
  CallableAgentTool step;
  step.plugin_id = "mirel_ai.reze_build";
  step.plugin_tool_id = "step-debug";
  step.title = "Step";
  CallableAgentTool other = step;
  other.plugin_tool_id = "build";
  struct Case {
    const CallableAgentTool* tool;
    std::string_view arguments;
    std::optional<std::string> variant;
  };
  for (const Case& c : std::vector<Case>{{&step, R"({"kind":"over"})", "over"},
                                        {&step, R"({"kind":"into"})", "into"},
                                        {&step, R"({"kind":"Into"})", std::nullopt},
                                        {&step, R"({"kind":1})", std::nullopt},
                                        {&step, R"(["over"])", std::nullopt},
                                        {&other, R"({"kind":"over"})", std::nullopt}}) {
    AiPluginToolLabel label = plugin_tool_call_label(*c.tool, json::parse(c.arguments).value());
    EXPECT_EQ(label.action_variant, c.variant) << c.arguments;
    EXPECT_EQ(label.title, "Step");
  }
  EXPECT_EQ(json::encode_compact(plugin_tool_call_label(other, {})),
            R"({"pluginId":"mirel_ai.reze_build","toolId":"build","title":"Step"})");
}

TEST(ToolStartAnnotations, SkillFileNames) {
  for (std::string_view name : {"SKILL.md", "skill.md", "Skill.MD"}) EXPECT_TRUE(is_skill_file_name(name)) << name;
  for (std::string_view name : {"SKILL.md.bak", "myskill.md", "SKILL.m", ""}) {
    EXPECT_FALSE(is_skill_file_name(name)) << name;
  }
}

TEST(ToolStartAnnotations, OnlyAReadFileOfAWorkspaceSkillIsASkillRead) {
  testing::ToolWorkspace ws;
  ws.write(".ai/skills/build/SKILL.md", "---\nname: build\ndescription: Builds\n---\nBody\n");
  ws.write("docs/SKILL.md", "not a skill folder");
  auto read = [&](std::string name, std::string_view arguments) {
    return detect_skill_file_read(ws.context, WorkspaceToolCall{std::nullopt, std::move(name),
                                                                json::parse(arguments).value()});
  };
  auto skill = read("read_file", R"({"path":"  .ai/skills/build/SKILL.md  "})");
  ASSERT_TRUE(skill);
  EXPECT_EQ(skill->source, "workspace");
  EXPECT_FALSE(read("read_line", R"({"path":".ai/skills/build/SKILL.md"})"));
  EXPECT_FALSE(read("read_file", R"({"path":"docs/SKILL.md"})"));
  EXPECT_FALSE(read("read_file", R"({"path":"/etc/SKILL.md"})"));
  EXPECT_FALSE(read("read_file", R"({"path":5})"));
}

}  // namespace
}  // namespace mirel::agent::tools
