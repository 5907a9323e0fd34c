#pragma once
// What the report code reads of a turn's stream events (its runtime history): the tool-result
// facts (tool results and web searches), the subagent facts, the context of the tool-activity
// pass, the report tool's own recorded result, and whether the turn did anything of substance.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/records/report_facts.h"
#include "agent/reports/report_images.h"
#include "agent/reports/tool_activities.h"
#include "core/json/value.h"
#include "core/plugins/agent_report_definitions.h"

namespace mirel::agent {

using ToolNameSet = std::set<std::string, std::less<>>;

inline constexpr std::size_t kReportDetailLimit = 4'000;

// A "tool_result" event whose tool is not excluded, or a "web_search.result" / "web_search.failed"
// event, as a tool-result fact; nothing for any other event. Evidence that `rules` refuses is
// dropped from its image asset.
std::optional<AiConversationReportToolResult> report_tool_result_from_event(const AiAgentStreamEvent& event,
                                                                           const ToolNameSet& excluded,
                                                                           const ImageEvidenceRules& rules);

// The facts of every event in order.
std::vector<AiConversationReportToolResult> report_tool_results_from_events(const std::vector<AiAgentStreamEvent>& events,
                                                                           const ToolNameSet& excluded,
                                                                           const ImageEvidenceRules& rules);

// One fact per "subagent_result" event that carries its subagent: ok when its status is "done"
// and it has no error.
std::vector<AiConversationReportSubagent> report_subagent_facts(const std::vector<AiAgentStreamEvent>& events);

// A plugin tool of the turn as the model was offered it.
struct ReportPluginTool {
  std::string name;
  std::string title;
  std::string description;
};

ToolActivityContext new_tool_activity_context(const std::vector<AiAgentStreamEvent>& events, const ToolNameSet& excluded,
                                              const std::vector<ReportPluginTool>& plugin_tools, bool english,
                                              const ImageEvidenceRules& rules);

// The names of the tools whose "tool_result" events recorded success.
ToolNameSet successful_tool_names(const std::vector<AiAgentStreamEvent>& events);

// The newest successful result of the definition's report tool: the carried value's `result`
// member when it has one, else the value.
std::optional<json::Value> find_report_tool_result(const AgentReportDefinition& definition,
                                                   const std::vector<AiAgentStreamEvent>& events);

// Whether the turn did real work: a finished subagent, or a successful tool call that is no report
// tool and is a plugin's tool or not one of the host's read-only tools.
bool has_substantive_event(const std::vector<AiAgentStreamEvent>& events, const ToolNameSet& report_tools);

}  // namespace mirel::agent
