#include "agent/tools/tool_start_annotations.h"

#include <filesystem>

#include "agent/tools/tool_paths.h"
#include "base/utf.h"
#include "core/agent_config/skills.h"

namespace mirel::agent::tools {

AiPluginToolLabel plugin_tool_call_label(const CallableAgentTool& tool, const json::Value& arguments) {
  AiPluginToolLabel label{tool.plugin_id, tool.plugin_tool_id, tool.title, std::nullopt};
  if (tool.plugin_id != "mirel_ai.reze_build" || tool.plugin_tool_id != "step-debug") return label;
  if (!arguments.is_object() || !arguments.contains("kind") || !arguments["kind"].is_string()) return label;
  const auto& kind = arguments["kind"].get_ref<const std::string&>();
  if (kind == "into" || kind == "over" || kind == "out") label.action_variant = kind;
  return label;
}

bool is_skill_file_name(std::string_view text) {
  constexpr std::string_view kName = "skill.md";
  if (text.size() != kName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

std::optional<AiSkillRead> detect_skill_file_read(const WorkspaceToolContext& context, const WorkspaceToolCall& call) {
  if (call.name != "read_file" || !call.arguments.is_object() || !call.arguments.contains("path")) return std::nullopt;
  const json::Value& path = call.arguments["path"];
  if (!path.is_string()) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(path.get_ref<const std::string&>());
  if (!is_skill_file_name(std::filesystem::path(trimmed).filename().native())) return std::nullopt;
  auto resolved = resolve_tool_read_path(context, trimmed, "read");
  if (!resolved.ok()) return std::nullopt;
  // No plugin skill catalogue is installed at this layer: plugin skills count as user skills.
  auto match = agent_config::find_read_skill(context.workspace_root, resolved->path,
                                             std::vector<agent_config::PluginSkillEntry>{});
  if (!match) return std::nullopt;
  std::string source = match->source == agent_config::SkillReadSource::Workspace ? "workspace"
                       : match->source == agent_config::SkillReadSource::User    ? "user"
                                                                                 : "plugin";
  return AiSkillRead{match->skill_id, match->skill_name, std::move(source), match->plugin_id, match->plugin_name};
}

}  // namespace mirel::agent::tools
