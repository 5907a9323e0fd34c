#pragma once
// Image evidence of plugin plots: what a plugin vouches for about a PNG it exported (source
// window, data epoch, time ranges, axes and ticks, size and SHA-256). The records, their JSON
// forms, the checks that refuse inconsistent evidence, the cross-check against the PNG bytes and
// the reload of a stored asset's evidence.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent::tools {

inline constexpr char kImageEvidenceInvalid[] = "PLUGIN_IMAGE_EVIDENCE_INVALID";
inline constexpr char kReportImageRequirementMismatch[] = "REPORT_IMAGE_REQUIREMENT_MISMATCH";

struct AxisRange {
  double min = 0;
  double max = 0;
  std::string unit;
};

struct AxisEvidence {
  std::uint32_t subplot = 0;
  AxisRange range;
  std::vector<double> major_ticks;
  std::optional<double> major_tick_step;
};

struct Requirements {
  double duration_seconds = 0;
  double major_tick_step_seconds = 0;
  std::string coverage;
};

struct ImageEvidence {
  std::string schema;
  std::optional<json::Value> host_source;
  std::string image_sha256;
  std::string window_id;
  std::string data_epoch;
  std::string export_id;
  std::optional<AxisRange> actual_range;
  std::optional<AxisRange> requested_range;
  std::string coverage;
  std::vector<AxisEvidence> axes;
  std::vector<std::string> included_channels;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::string time_base_status;
  std::string sample_rate_source;
  std::string continuity;
  bool image_immutable = false;
  bool live_buffer_frozen = false;
  std::optional<Requirements> requirements;
};

MIREL_RECORD(AxisRange, "AxisRange", field(&AxisRange::min, "min", required), field(&AxisRange::max, "max", required),
             field(&AxisRange::unit, "unit", required));
MIREL_RECORD(AxisEvidence, "AxisEvidence", field(&AxisEvidence::subplot, "subplot", required),
             field(&AxisEvidence::range, "range", required),
             field(&AxisEvidence::major_ticks, "majorTicks", required),
             field(&AxisEvidence::major_tick_step, "majorTickStep", optional));
MIREL_RECORD(Requirements, "Requirements", deny_unknown_fields,
             field(&Requirements::duration_seconds, "durationSeconds", required),
             field(&Requirements::major_tick_step_seconds, "majorTickStepSeconds", required),
             field(&Requirements::coverage, "coverage", required));
MIREL_RECORD(ImageEvidence, "ImageEvidence", field(&ImageEvidence::schema, "schema", required),
             field(&ImageEvidence::host_source, "hostSource", optional | omit_if_none),
             field(&ImageEvidence::image_sha256, "imageSha256", required),
             field(&ImageEvidence::window_id, "windowId", required),
             field(&ImageEvidence::data_epoch, "dataEpoch", required),
             field(&ImageEvidence::export_id, "exportId", required),
             field(&ImageEvidence::actual_range, "actualRange", optional),
             field(&ImageEvidence::requested_range, "requestedRange", optional),
             field(&ImageEvidence::coverage, "coverage", required),
             field(&ImageEvidence::axes, "axes", required),
             field(&ImageEvidence::included_channels, "includedChannels", required),
             field(&ImageEvidence::image_width, "imageWidth", required),
             field(&ImageEvidence::image_height, "imageHeight", required),
             field(&ImageEvidence::time_base_status, "timeBaseStatus", required),
             field(&ImageEvidence::sample_rate_source, "sampleRateSource", required),
             field(&ImageEvidence::continuity, "continuity", required),
             field(&ImageEvidence::image_immutable, "imageImmutable", required),
             field(&ImageEvidence::live_buffer_frozen, "liveBufferFrozen", required),
             field(&ImageEvidence::requirements, "requirements", optional | omit_if_none));

// The JSON object of the record (a non-finite number is written as null).
json::Value serialize_image_evidence(const ImageEvidence& evidence);
// Reads the keyed or positional form; the JSON reader's error texts.
Result<ImageEvidence> image_evidence_from_value(const json::Value& value);

// Reads and checks evidence from a tool result: "PLUGIN_IMAGE_EVIDENCE_INVALID: <reason>".
Result<ImageEvidence> parse_image_evidence(const json::Value& value);
// The PNG is the image the evidence describes: signature, IHDR, SHA-256, width and height.
Status verify_png_against_evidence(const ImageEvidence& evidence, std::string_view png);
inline Status check_png_against_evidence(const ImageEvidence& evidence, std::string_view png) {
  return verify_png_against_evidence(evidence, png);
}
Status check_report_image_requirement(const ImageEvidence& evidence, const Requirements& requirements);
std::string describe_plugin_output_facts(const ImageEvidence& evidence);
// True when the range is NOT a valid axis range.
bool validate_axis_range(const AxisRange& range);
bool is_valid_evidence_label(std::string_view text);

struct NoEvidence {};
// The stored evidence of a session image, checked again against the stored bytes.
Result<std::variant<NoEvidence, json::Value>> load_verified_image_evidence(std::string_view session_id,
                                                                           std::string_view image_id);

}  // namespace mirel::agent::tools
