#pragma once
// The body of a model-written report page: the lead, one article per section with its figures,
// the cited content blocks, the evidence images no section placed, and the conclusion.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/reports/model_report.h"

namespace mirel::agent {

struct VerifiedReportImage {
  std::string image_id;
  std::string name;
  std::string data_url;  // the image as a "data:" URL
  std::optional<std::string> caption;
};

std::string render_report_figure(const VerifiedReportImage& image);

// `leftover_label`: "Evidence images" or "证据图片"; `content_blocks`: the cited blocks' HTML.
std::string render_model_report_body(const ModelGeneratedReport& report, const std::vector<VerifiedReportImage>& images,
                                     std::string_view leftover_label, std::string_view content_blocks);

}  // namespace mirel::agent
