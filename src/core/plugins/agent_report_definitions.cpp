#include "core/plugins/agent_report_definitions.h"

#include "core/plugins/plugin_tool_names.h"

namespace mirel {

std::vector<AgentReportDefinition> list_agent_report_definitions(const std::vector<InstalledPluginReports>& inventory) {
  std::vector<AgentReportDefinition> definitions;
  for (const auto& plugin : inventory) {
    if (!plugin.enabled || !plugin.valid) continue;
    for (const auto& report : plugin.agent_reports) {
      definitions.push_back({plugin.plugin_id, plugin.plugin_name, plugin.plugin_version, report.id, report.title,
                             report.renderer});
    }
  }
  return definitions;
}

std::string agent_report_tool_name(const AgentReportDefinition& definition) {
  return plugin_tool_function_name(definition.plugin_id, agent_report_tool_key(definition.contribution_id));
}

}  // namespace mirel
