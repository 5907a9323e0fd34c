#pragma once
// The report tool offered to the model for a plugin's report contribution: its description and
// JSON parameter schema, chosen by the contribution's renderer.

#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/plugins/manifest_enums.h"

namespace mirel::agent {

inline constexpr std::string_view kStaticReportRenderer = "mirel_ai_static_report_v1";
inline constexpr std::string_view kModelReportRendererV1 = "mirel_ai_model_report_v1";
inline constexpr std::string_view kModelReportRendererV2 = "mirel_ai_model_report_v2";

struct ReportToolDefinition {
  std::string description;
  json::Value parameters;
};

ReportToolDefinition build_report_tool_schema(AgentReportRenderer renderer);

}  // namespace mirel::agent
