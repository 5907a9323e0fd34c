#pragma once
// The report the model writes through a report tool: its records, the normalization of the raw
// tool arguments (aliases folded, texts trimmed and cut, unknown keys dropped), the strict reading
// with the image policy rules, the choice of the report's images and the checks of its images and
// tool activities against the tool results the turn recorded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/report_facts.h"
#include "agent/reports/content_records.h"
#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

enum class ReportImagePolicy { automatic, selected, none };
MIREL_ENUM(ReportImagePolicy, "ReportImagePolicy", variant(ReportImagePolicy::automatic, "auto"),
           variant(ReportImagePolicy::selected, "selected"), variant(ReportImagePolicy::none, "none"));

struct ModelGeneratedReportImage {
  std::string tool_call_id;
  std::string image_id;
  std::optional<std::string> caption;
  friend bool operator==(const ModelGeneratedReportImage&, const ModelGeneratedReportImage&) = default;
};
MIREL_RECORD(ModelGeneratedReportImage, "ModelGeneratedReportImage", deny_unknown_fields,
             field(&ModelGeneratedReportImage::tool_call_id, "toolCallId", required),
             field(&ModelGeneratedReportImage::image_id, "imageId", required),
             field(&ModelGeneratedReportImage::caption, "caption", optional | with_default));

struct ModelGeneratedReportTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  friend bool operator==(const ModelGeneratedReportTable&, const ModelGeneratedReportTable&) = default;
};
MIREL_RECORD(ModelGeneratedReportTable, "ModelGeneratedReportTable", deny_unknown_fields,
             field(&ModelGeneratedReportTable::columns, "columns", required),
             field(&ModelGeneratedReportTable::rows, "rows", required));

struct ModelGeneratedReportSection {
  std::string heading;
  std::vector<std::string> paragraphs;
  std::vector<std::string> bullets;
  std::optional<ModelGeneratedReportTable> table;
  std::vector<ModelGeneratedReportImage> images;
  friend bool operator==(const ModelGeneratedReportSection&, const ModelGeneratedReportSection&) = default;
};
MIREL_RECORD(ModelGeneratedReportSection, "ModelGeneratedReportSection", deny_unknown_fields,
             field(&ModelGeneratedReportSection::heading, "heading", required),
             field(&ModelGeneratedReportSection::paragraphs, "paragraphs", required),
             field(&ModelGeneratedReportSection::bullets, "bullets", required),
             field(&ModelGeneratedReportSection::table, "table", optional | with_default),
             field(&ModelGeneratedReportSection::images, "images", with_default));

struct ModelGeneratedToolActivity {
  std::optional<std::uint64_t> tool_result_index;
  std::optional<std::string> tool_call_id;
  std::string tool_name;
  std::string activity;
  std::string purpose;
  std::string result;
  std::string failure_reason;
  friend bool operator==(const ModelGeneratedToolActivity&, const ModelGeneratedToolActivity&) = default;
};
MIREL_RECORD(ModelGeneratedToolActivity, "ModelGeneratedToolActivity", deny_unknown_fields,
             field(&ModelGeneratedToolActivity::tool_result_index, "toolResultIndex", optional | with_default),
             field(&ModelGeneratedToolActivity::tool_call_id, "toolCallId", optional | with_default),
             field(&ModelGeneratedToolActivity::tool_name, "toolName", required),
             field(&ModelGeneratedToolActivity::activity, "activity", required),
             field(&ModelGeneratedToolActivity::purpose, "purpose", required),
             field(&ModelGeneratedToolActivity::result, "result", required),
             field(&ModelGeneratedToolActivity::failure_reason, "failureReason", required));

struct ModelGeneratedReport {
  std::string title;
  std::string summary;
  std::vector<ModelGeneratedReportSection> sections;
  std::string conclusion;
  std::optional<std::vector<ModelGeneratedToolActivity>> tool_activities;
  std::optional<std::vector<ModelGeneratedReportImage>> images;
  std::optional<ReportImagePolicy> image_policy;
  std::vector<ContentRef> content_refs;
  friend bool operator==(const ModelGeneratedReport&, const ModelGeneratedReport&) = default;
};
MIREL_RECORD(ModelGeneratedReport, "ModelGeneratedReport", deny_unknown_fields,
             field(&ModelGeneratedReport::title, "title", required),
             field(&ModelGeneratedReport::summary, "summary", required),
             field(&ModelGeneratedReport::sections, "sections", required),
             field(&ModelGeneratedReport::conclusion, "conclusion", required),
             field(&ModelGeneratedReport::tool_activities, "toolActivities", optional | with_default),
             field(&ModelGeneratedReport::images, "images", optional | with_default),
             field(&ModelGeneratedReport::image_policy, "imagePolicy", optional | with_default),
             field(&ModelGeneratedReport::content_refs, "contentRefs", with_default));

inline constexpr std::size_t kMaxReportImages = 16;

// One section object of the report tool arguments: heading cut, text lists rebuilt from their
// aliases, table normalized, unknown keys dropped.
void normalize_report_section(json::Value& section);

// The raw report tool arguments prepared for reading; a value that is not an object is returned
// as it is. Never fails.
json::Value normalize_report_arguments(const json::Value& arguments);

// Reads the normalized arguments and applies the image policy and content reference rules.
Result<ModelGeneratedReport> parse_model_generated_report_value(const json::Value& arguments);

// The images the report shows, in order.
std::vector<ModelGeneratedReportImage> select_report_images(const ModelGeneratedReport& report,
                                                            const std::vector<AiConversationReportToolResult>& facts);

// The evidence check of report images (each must come from a successful tool result with
// verified image evidence); supplied by the image evidence service.
using ReportImageOwnershipCheck = std::function<Status(const std::vector<AiConversationReportToolResult>&,
                                                       const std::vector<ModelGeneratedReportImage>&)>;

Status validate_report_image_refs(const std::vector<AiConversationReportToolResult>& facts,
                                  const std::vector<ModelGeneratedReportImage>& images,
                                  const ReportImageOwnershipCheck& ownership);

// The tool result an activity stands for: the one at its toolResultIndex when given, else the first
// unclaimed result of the same tool (and the same call id when the activity names one).
std::optional<std::size_t> match_tool_activity_result(const std::vector<AiConversationReportToolResult>& facts,
                                                     const ModelGeneratedToolActivity& activity,
                                                     const std::vector<bool>& claimed);
Status validate_report_tool_activities(const std::vector<AiConversationReportToolResult>& facts,
                                       const std::vector<ModelGeneratedToolActivity>& activities);

// Removes every "**", then every backquote, then every "__", and trims.
std::string strip_markdown_emphasis(std::string_view text);
// The text, or its last (limit - 1) characters behind "... earlier output omitted ...\n".
std::string tail_with_omission_marker(std::string_view text, std::size_t limit);
// Empty for a successful result; otherwise why it failed.
std::string tool_activity_failure_reason(const AiConversationReportToolResult& fact);

}  // namespace mirel::agent
