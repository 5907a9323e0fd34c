#pragma once
// The turn's tool results as the model sees them next to a report refusal (`availableToolResults`)
// and as the report writer shows them (details bounded, invalid image evidence dropped).

#include <set>
#include <string>
#include <vector>

#include "agent/records/report_facts.h"
#include "agent/reports/report_images.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr std::string_view kHostToolSource = "Mirel AI host";

json::Value build_available_tool_results(const std::vector<AiConversationReportToolResult>& results,
                                         std::size_t first_index);
// The listing from index 0 as pretty JSON (two-space indentation).
std::string render_report_tool_results_text(const std::vector<AiConversationReportToolResult>& results);

std::vector<AiConversationReportToolResult> report_tool_result_facts(
    const std::vector<AiConversationReportToolResult>& results, const std::set<std::string>& excluded_tools,
    const ImageEvidenceRules& rules);

}  // namespace mirel::agent
