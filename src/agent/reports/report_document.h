#pragma once
// The self-contained HTML page of an agent report: fixed frame, labels in English or Chinese,
// run metrics and the file change, tool and subagent tables. Holds no scripts and loads nothing
// from outside; every text from the model, the tools or the run is escaped before it is placed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/report_facts.h"
#include "agent/reports/model_report.h"
#include "agent/reports/report_tool_schema.h"

namespace mirel::agent {

struct ReportContribution {
  std::string plugin_id;
  std::string plugin_name;
  std::string plugin_version;
  std::string contribution_id;
  AgentReportRenderer renderer = AgentReportRenderer::static_v1;
};

struct ReportRunFacts {
  bool english = true;
  std::string model;
  std::string reasoning_effort;
  std::string session_id;
};

struct ReportDocumentFacts {
  std::vector<AiConversationReportModifiedFile> modified_files;
  std::vector<AiConversationReportToolResult> tool_results;
  std::vector<AiConversationReportSubagent> subagents;
  std::string final_answer;
  std::string message_id;
};

inline constexpr std::size_t kReportLabelCount = 49;
using ReportLabels = std::array<std::string_view, kReportLabelCount>;

const ReportLabels& report_labels(bool english);
std::string_view renderer_id(AgentReportRenderer renderer);

std::string render_tool_result_row(const ReportLabels& labels, const AiConversationReportToolResult& result);
std::string render_subagent_row(const ReportLabels& labels, const AiConversationReportSubagent& subagent);
// One row, or nothing when the activity binds to no free result; the bound result's flag is set.
std::optional<std::string> render_tool_activity_row(const std::vector<AiConversationReportToolResult>& results,
                                                    std::vector<bool>& used, const ReportLabels& labels,
                                                    const ModelGeneratedToolActivity& activity);

// `created` is already formatted in the report's language and is placed escaped.
std::string render_report_html_document(const ReportContribution& contribution, const ReportRunFacts& run,
                                        const ReportDocumentFacts& facts, std::string_view title,
                                        std::string_view created, const ModelGeneratedReport* model_report,
                                        const std::optional<std::string>& body);

}  // namespace mirel::agent
