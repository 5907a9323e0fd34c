#pragma once
// The evidence checks of a report's images: every image must come from a successful tool call
// of the turn, and an image whose tool attached measurement requirements must meet the most
// recent requirements of the same window, data epoch and host source. Also the list of verified
// images the accepted report tool result carries.

#include <functional>
#include <optional>
#include <vector>

#include "agent/records/report_facts.h"
#include "agent/reports/model_report.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// What the report checks need of the image evidence service: parsing an evidence value into its
// canonical JSON form (an error text when it is not valid evidence) and checking an evidence
// against a requirements value (its refusal begins "REPORT_IMAGE_REQUIREMENT_MISMATCH: ").
struct ImageEvidenceRules {
  std::function<Result<json::Value>(const json::Value& evidence)> parse;
  std::function<Status(const json::Value& evidence, const json::Value& requirements)> check_requirement;
};

Status check_report_image_evidence(const std::vector<AiConversationReportToolResult>& facts,
                                   const std::vector<ModelGeneratedReportImage>& images, const ImageEvidenceRules& rules);

// The canonical form of a valid evidence; none for a missing or invalid one.
std::optional<json::Value> validate_finite_image_evidence(const std::optional<json::Value>& evidence,
                                                          const ImageEvidenceRules& rules);

// The report's images as verified records (evidence, imageId, mimeType, name, toolCallId,
// toolName), after every image check.
Result<json::Value> verified_report_images(const ModelGeneratedReport& report,
                                           const std::vector<AiConversationReportToolResult>& facts,
                                           const ImageEvidenceRules& rules);

}  // namespace mirel::agent
