#pragma once
// Enumerations of plugin manifests, declared with their JSON strings.

#include "core/json/record.h"

namespace mirel {

enum class AgentReportTrigger { agent_turn_completed };
MIREL_ENUM(AgentReportTrigger, "AgentReportTrigger",
           variant(AgentReportTrigger::agent_turn_completed, "agent-turn-completed"));

enum class AgentReportOpenBehavior { editor_preview };
MIREL_ENUM(AgentReportOpenBehavior, "AgentReportOpenBehavior",
           variant(AgentReportOpenBehavior::editor_preview, "editor-preview"));

// How an agent report contribution is rendered: from the turn's facts alone, or from a report the
// model writes through the report tool (the second version also lists tool activities).
enum class AgentReportRenderer { static_v1, model_v1, model_v2 };
MIREL_ENUM(AgentReportRenderer, "AgentReportRenderer",
           variant(AgentReportRenderer::static_v1, "mirel_ai_static_report_v1"),
           variant(AgentReportRenderer::model_v1, "mirel_ai_model_report_v1"),
           variant(AgentReportRenderer::model_v2, "mirel_ai_model_report_v2"));

enum class ExecutableArchitecture { x86, x86_64 };
MIREL_ENUM(ExecutableArchitecture, "ExecutableArchitecture", variant(ExecutableArchitecture::x86, "x86"),
           variant(ExecutableArchitecture::x86_64, "x86_64"));

}  // namespace mirel
