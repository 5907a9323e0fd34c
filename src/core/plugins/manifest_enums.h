#pragma once
// Two enumerations of plugin manifests and their JSON strings.

#include <optional>
#include <string_view>

namespace mirel {

enum class AgentReportTrigger { agent_turn_completed };
enum class ExecutableArchitecture { x86, x86_64 };

std::string_view to_json_string(AgentReportTrigger trigger);     // "agent-turn-completed"
std::string_view to_json_string(ExecutableArchitecture architecture);  // "x86", "x86_64"
std::optional<AgentReportTrigger> parse_agent_report_trigger(std::string_view text);
std::optional<ExecutableArchitecture> parse_executable_architecture(std::string_view text);

}  // namespace mirel
