#include "core/plugins/manifest_enums.h"

namespace mirel {

std::string_view to_json_string(AgentReportTrigger) { return "agent-turn-completed"; }

std::string_view to_json_string(ExecutableArchitecture architecture) {
  return architecture == ExecutableArchitecture::x86 ? "x86" : "x86_64";
}

std::optional<AgentReportTrigger> parse_agent_report_trigger(std::string_view text) {
  if (text == "agent-turn-completed") return AgentReportTrigger::agent_turn_completed;
  return std::nullopt;
}

std::optional<ExecutableArchitecture> parse_executable_architecture(std::string_view text) {
  if (text == "x86") return ExecutableArchitecture::x86;
  if (text == "x86_64") return ExecutableArchitecture::x86_64;
  return std::nullopt;
}

}  // namespace mirel
