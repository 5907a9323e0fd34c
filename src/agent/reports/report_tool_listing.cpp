#include "agent/reports/report_tool_listing.h"

#include "agent/reports/model_report.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::agent {

json::Value build_available_tool_results(const std::vector<AiConversationReportToolResult>& results,
                                         std::size_t first_index) {
  json::Value listing = json::Value::array();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& result = results[i];
    json::Value images = json::Value::array();
    for (const auto& asset : result.image_assets) {
      images.push_back(json::Value{{"evidence", asset.evidence.value_or(json::Value())},
                                   {"imageId", asset.image_id},
                                   {"mimeType", asset.mime_type},
                                   {"name", asset.name}});
    }
    json::Value entry{{"index", first_index + i},
                      {"toolName", result.name},
                      {"toolCallId", result.tool_call_id ? json::Value(*result.tool_call_id) : json::Value()},
                      {"ok", result.ok},
                      {"source", result.plugin_name.value_or(std::string(kHostToolSource))},
                      {"imageAssets", std::move(images)}};
    if (!result.content_assets.empty()) entry["contentAssets"] = json::encode(result.content_assets);
    listing.push_back(std::move(entry));
  }
  return listing;
}

std::string render_report_tool_results_text(const std::vector<AiConversationReportToolResult>& results) {
  return json::write_pretty(build_available_tool_results(results, 0));
}

std::vector<AiConversationReportToolResult> report_tool_result_facts(
    const std::vector<AiConversationReportToolResult>& results, const std::set<std::string>& excluded_tools,
    const ImageEvidenceRules& rules) {
  std::vector<AiConversationReportToolResult> facts;
  for (const auto& result : results) {
    if (excluded_tools.contains(result.name)) continue;
    AiConversationReportToolResult fact = result;
    fact.detail = tail_with_omission_marker(result.detail, 4000);
    for (auto& asset : fact.image_assets) asset.evidence = validate_finite_image_evidence(asset.evidence, rules);
    facts.push_back(std::move(fact));
  }
  return facts;
}

}  // namespace mirel::agent
