#pragma once
// What a `tool_start` event says about its call besides the call itself: the label of a
// registered plugin tool (with the step kind of the Reze debugger's step tool) and the skill a
// read_file call is about to read. Neither changes how the call runs; both are total.

#include <optional>
#include <string>
#include <string_view>

#include "agent/records/runtime_history.h"
#include "agent/tools/tool_context.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

struct AiPluginToolLabel {
  std::string plugin_id;
  std::string tool_id;
  std::string title;
  std::optional<std::string> action_variant;
  friend bool operator==(const AiPluginToolLabel&, const AiPluginToolLabel&) = default;
};
MIREL_RECORD(AiPluginToolLabel, "AiPluginToolLabel",
             field(&AiPluginToolLabel::plugin_id, "pluginId", required),
             field(&AiPluginToolLabel::tool_id, "toolId", required),
             field(&AiPluginToolLabel::title, "title", required),
             field(&AiPluginToolLabel::action_variant, "actionVariant", optional | omit_if_none));

struct AiSkillRead {
  std::string skill_id;
  std::string skill_name;
  std::string source;  // "workspace", "user" or "plugin"
  std::optional<std::string> plugin_id;
  std::optional<std::string> plugin_name;
  friend bool operator==(const AiSkillRead&, const AiSkillRead&) = default;
};
MIREL_RECORD(AiSkillRead, "AiSkillRead",
             field(&AiSkillRead::skill_id, "skillId", required),
             field(&AiSkillRead::skill_name, "skillName", required),
             field(&AiSkillRead::source, "source", required),
             field(&AiSkillRead::plugin_id, "pluginId", optional | omit_if_none),
             field(&AiSkillRead::plugin_name, "pluginName", optional | omit_if_none));

// Plugin id, tool id and title of the registered tool; `actionVariant` only for the step-debug
// tool of mirel_ai.reze_build called with a `kind` of exactly "into", "over" or "out".
AiPluginToolLabel plugin_tool_call_label(const CallableAgentTool& tool, const json::Value& arguments);

// Exactly eight bytes spelling SKILL.md, ASCII letters in any case.
bool is_skill_file_name(std::string_view text);

// The skill whose SKILL.md a read_file call names (path trimmed, resolved for reading); none for
// any other call, a path that does not resolve without approval, or a file that is no skill.
std::optional<AiSkillRead> detect_skill_file_read(const WorkspaceToolContext& context, const WorkspaceToolCall& call);

}  // namespace mirel::agent::tools
