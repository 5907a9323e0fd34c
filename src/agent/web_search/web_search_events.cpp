#include "agent/web_search/web_search_events.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kToolFailedPrefix = "Workspace tool failed: ";
constexpr std::string_view kCancelledToolFailure = "Workspace tool failed: AI generation cancelled";
constexpr std::string_view kVerificationNotCompleted[] = {
    "Online verification was not completed in this turn. Continuing the task with available information; online "
    "claims remain unverified.",
    "本轮未完成联网核实，将继续使用现有信息处理任务；涉及联网信息的结论仍未核实。"};

}  // namespace

AiAgentStreamEvent web_search_event(std::string_view session_id, std::string_view message_id, std::string_view type,
                                    std::string_view text) {
  AiAgentStreamEvent event = turn_event(type, session_id, message_id,
                                        type == "web_search.started" ? "running_tool" : "waiting_for_tool");
  event.text = std::string(text);
  return event;
}

bool is_failed_web_search_event(const AiAgentStreamEvent& event) {
  if (event.type == "tool_result") {
    return event.tool_name == "web_search" && event.tool_ok == false && event.text &&
           event.text->starts_with(kToolFailedPrefix) && *event.text != kCancelledToolFailure;
  }
  if (event.type == "web_search.failed" && event.text) {
    for (std::string_view notice : kVerificationNotCompleted) {
      if (*event.text == notice) return true;
    }
  }
  return false;
}

}  // namespace mirel::agent
