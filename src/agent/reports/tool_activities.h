#pragma once
// The tool-activity pass of a version-2 model report: every activity the model listed is bound to
// exactly one recorded tool result of the turn, the facts the host knows (index, tool name, call
// id, failure) overwrite the model's, missing texts get defaults derived from the result (in
// English or Chinese), and a list that cannot be bound is refused with a text the model can act on.

#include <map>
#include <string>
#include <vector>

#include "agent/records/report_facts.h"
#include "agent/reports/report_images.h"
#include "agent/reports/report_tool_schema.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct RegisteredToolText {
  std::string title;
  std::string description;
};

struct ToolActivityContext {
  std::vector<AiConversationReportToolResult> tool_results;  // position = tool result index
  std::map<std::string, RegisteredToolText> registered_tools;  // by the name offered to the model
  bool english = false;
};

std::string derive_tool_activity_title(const ToolActivityContext& context, const AiConversationReportToolResult& result);
std::string derive_tool_activity_purpose(const ToolActivityContext& context, const AiConversationReportToolResult& result);
std::string derive_tool_activity_result(bool english, const AiConversationReportToolResult& result);
json::Value derive_tool_activity(const ToolActivityContext& context, std::size_t index);
json::Value derive_tool_activities(const ToolActivityContext& context, std::size_t start, std::size_t end);

// The model's report arguments with their activities bound and completed, the images resolved;
// other renderers get the arguments back unchanged.
Result<json::Value> parse_report_tool_activities(const ToolActivityContext& context, AgentReportRenderer renderer,
                                                 const json::Value& arguments, const ImageEvidenceRules& rules);

}  // namespace mirel::agent
