#pragma once
// Two enumerations of plugin manifests, declared with their JSON strings.

#include "core/json/record.h"

namespace mirel {

enum class AgentReportTrigger { agent_turn_completed };
MIREL_ENUM(AgentReportTrigger, "AgentReportTrigger",
           variant(AgentReportTrigger::agent_turn_completed, "agent-turn-completed"));

enum class ExecutableArchitecture { x86, x86_64 };
MIREL_ENUM(ExecutableArchitecture, "ExecutableArchitecture", variant(ExecutableArchitecture::x86, "x86"),
           variant(ExecutableArchitecture::x86_64, "x86_64"));

}  // namespace mirel
