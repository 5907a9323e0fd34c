#pragma once
// The agent report contributions of the installed plugins as the report writer sees them: one
// definition per `agentReports` entry of every enabled, valid plugin, in inventory and manifest
// order. Each definition's report tool is named by plugin_tool_function_name.

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"
#include "core/plugins/manifest_enums.h"

namespace mirel {

// One `agentReports` entry of a plugin manifest.
struct AgentReportContribution {
  std::string id;
  std::string title;
  AgentReportRenderer renderer = AgentReportRenderer::static_v1;
  AgentReportTrigger trigger = AgentReportTrigger::agent_turn_completed;
  AgentReportOpenBehavior open_behavior = AgentReportOpenBehavior::editor_preview;
};
MIREL_RECORD(AgentReportContribution, "AgentReportContribution",
             field(&AgentReportContribution::id, "id", required),
             field(&AgentReportContribution::title, "title", required),
             field(&AgentReportContribution::renderer, "renderer", required),
             field(&AgentReportContribution::trigger, "trigger", required),
             field(&AgentReportContribution::open_behavior, "openBehavior", required));

struct AgentReportDefinition {
  std::string plugin_id;
  std::string plugin_name;
  std::string plugin_version;
  std::string contribution_id;
  std::string title;
  AgentReportRenderer renderer = AgentReportRenderer::static_v1;
  friend bool operator==(const AgentReportDefinition&, const AgentReportDefinition&) = default;
};
MIREL_RECORD(AgentReportDefinition, "AgentReportDefinition",
             field(&AgentReportDefinition::plugin_id, "pluginId", required),
             field(&AgentReportDefinition::plugin_name, "pluginName", required),
             field(&AgentReportDefinition::plugin_version, "pluginVersion", with_default),
             field(&AgentReportDefinition::contribution_id, "contributionId", required),
             field(&AgentReportDefinition::title, "title", required),
             field(&AgentReportDefinition::renderer, "renderer", required));

// What the listing reads of one entry of the installed plugin inventory.
struct InstalledPluginReports {
  std::string plugin_id;
  std::string plugin_name;
  std::string plugin_version;
  bool enabled = false;
  bool valid = false;  // no validation error and a manifest
  std::vector<AgentReportContribution> agent_reports;
};

std::vector<AgentReportDefinition> list_agent_report_definitions(const std::vector<InstalledPluginReports>& inventory);

// The model-facing name of a definition's report tool.
std::string agent_report_tool_name(const AgentReportDefinition& definition);

// Where the report writer gets the definitions from (the plugin manager, or a recorded list).
using AgentReportDefinitionLister = std::function<Result<std::vector<AgentReportDefinition>>()>;

}  // namespace mirel
