#include "agent/tools/plugin_result_evidence.h"

#include <cmath>
#include <cstdio>

#include "agent/tools/session_image_assets.h"
#include "base/ascii.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/agent_home.h"
#include "core/json/writer.h"

namespace mirel::agent::tools {
namespace {

constexpr std::size_t kEvidenceBudget = 131072;

Status invalid(std::string_view reason) {
  return fail(std::string(kImageEvidenceInvalid) + ": " + std::string(reason));
}

double tolerance(double reference) { return std::max(std::abs(reference) * 0.00000001, 0.0000001); }
bool agrees(double value, double reference) { return std::abs(value - reference) <= tolerance(reference); }
bool ranges_agree(const AxisRange& range, const AxisRange& reference) {
  return range.unit == reference.unit && agrees(range.min, reference.min) && agrees(range.max, reference.max);
}

bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool identity_facts_valid(const ImageEvidence& e) {
  if (e.schema != "mirel_curve_image_evidence_v1") return false;
  for (const std::string* label : {&e.window_id, &e.data_epoch, &e.export_id, &e.time_base_status,
                                   &e.sample_rate_source}) {
    if (!is_valid_evidence_label(*label)) return false;
  }
  if (!is_hex64(e.image_sha256)) return false;
  if (e.coverage != "full" && e.coverage != "partial" && e.coverage != "current_view" && e.coverage != "all_available") {
    return false;
  }
  if (!e.image_immutable || e.live_buffer_frozen || e.continuity != "not_verified") return false;
  if (e.axes.empty() || e.axes.size() > 64) return false;
  if (e.included_channels.empty() || e.included_channels.size() > 256) return false;
  for (const auto& channel : e.included_channels) {
    if (!is_valid_evidence_label(channel)) return false;
  }
  if (e.image_width < 1 || e.image_height < 1 || std::uint64_t(e.image_width) * e.image_height > 67108864) return false;
  if (e.actual_range && validate_axis_range(*e.actual_range)) return false;
  if (e.requested_range && validate_axis_range(*e.requested_range)) return false;
  return true;
}

// Shortest decimal form without exponent; integral values without a fraction.
std::string number_text(double value) {
  char buffer[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::string shortest = buffer;
  if (shortest.find_first_of("eE") == std::string::npos) return shortest;
  // Rewrite the exponent form in plain digits with as many decimals as it needs.
  for (int decimals = 0; decimals <= 340; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (std::strtod(buffer, nullptr) == value) return buffer;
  }
  return shortest;
}

}  // namespace

json::Value serialize_image_evidence(const ImageEvidence& evidence) { return json::encode(evidence); }

Result<ImageEvidence> image_evidence_from_value(const json::Value& value) { return json::decode<ImageEvidence>(value); }

bool validate_axis_range(const AxisRange& range) {
  bool valid = std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max &&
               (range.unit == "seconds" || range.unit == "sample" || range.unit == "unknown");
  return !valid;
}

bool is_valid_evidence_label(std::string_view text) {
  if (trim_unicode_whitespace(text).empty() || count_scalars(text) > 512) return false;
  std::string lossy = utf8_lossy(text);
  for (std::size_t i = 0; i < lossy.size(); ++i) {
    auto byte = static_cast<unsigned char>(lossy[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && i + 1 < lossy.size() && static_cast<unsigned char>(lossy[i + 1]) <= 0x9F) return false;
  }
  return true;
}

Result<ImageEvidence> parse_image_evidence(const json::Value& value) {
  if (json::write_compact(value).size() > kEvidenceBudget) return invalid("metadata budget exceeded").failure();
  auto read = image_evidence_from_value(value);
  if (!read.ok()) return invalid(read.error().message).failure();
  ImageEvidence& e = *read;
  if (!identity_facts_valid(e)) return invalid("invalid identity, range or output facts").failure();
  for (const auto& axis : e.axes) {
    bool ticks_ok = !validate_axis_range(axis.range) && axis.major_ticks.size() <= 4096 && axis.subplot <= 255;
    for (std::size_t i = 0; ticks_ok && i < axis.major_ticks.size(); ++i) {
      double tick = axis.major_ticks[i];
      ticks_ok = std::isfinite(tick) && tick >= axis.range.min - 0.0000001 && tick <= axis.range.max + 0.0000001 &&
                 (i == 0 || tick > axis.major_ticks[i - 1]);
    }
    if (!ticks_ok) return invalid("invalid rendered ticks").failure();
    if (axis.major_tick_step) {
      double step = *axis.major_tick_step;
      bool step_ok = std::isfinite(step) && step > 0 && axis.major_ticks.size() >= 2;
      for (std::size_t i = 1; step_ok && i < axis.major_ticks.size(); ++i) {
        step_ok = agrees(axis.major_ticks[i] - axis.major_ticks[i - 1], step);
      }
      if (!step_ok) return invalid("tick vector disagrees with step").failure();
    }
    if (e.actual_range && !ranges_agree(*e.actual_range, axis.range)) {
      return invalid("shared range disagrees with subplot").failure();
    }
  }
  if (e.coverage == "full") {
    if (!e.actual_range || !e.requested_range) {
      return invalid("full coverage requires requested and actual range").failure();
    }
    if (!ranges_agree(*e.actual_range, *e.requested_range)) return invalid("full coverage range mismatch").failure();
  }
  if (e.requirements) MIREL_TRY(check_report_image_requirement(e, *e.requirements));
  return std::move(e);
}

Status verify_png_against_evidence(const ImageEvidence& evidence, std::string_view png) {
  auto mismatch = [] { return invalid("PNG hash or dimensions do not match evidence"); };
  if (png.size() < 24 || !png.starts_with("\x89PNG\r\n\x1a\n") || png.substr(12, 4) != "IHDR") return mismatch();
  if (sha256_hex(png) != ascii_lowercase(evidence.image_sha256)) return mismatch();
  auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  if (be32(16) != evidence.image_width || be32(20) != evidence.image_height) return mismatch();
  return {};
}

Status check_report_image_requirement(const ImageEvidence& evidence, const Requirements& requirements) {
  auto mismatch = [&] {
    return fail(std::string(kReportImageRequirementMismatch) +
                ": use a full image with the requested duration and actual major grid for window " + evidence.window_id);
  };
  if (!std::isfinite(requirements.duration_seconds) || requirements.duration_seconds <= 0) return mismatch();
  if (!std::isfinite(requirements.major_tick_step_seconds) || requirements.major_tick_step_seconds <= 0) {
    return mismatch();
  }
  if (requirements.coverage != "full" || evidence.coverage != "full") return mismatch();
  if (!evidence.actual_range || evidence.actual_range->unit != "seconds") return mismatch();
  if (!agrees(evidence.actual_range->max - evidence.actual_range->min, requirements.duration_seconds)) return mismatch();
  for (const auto& axis : evidence.axes) {
    if (!axis.major_tick_step || !agrees(*axis.major_tick_step, requirements.major_tick_step_seconds)) return mismatch();
    if (axis.major_ticks.size() < 2) return mismatch();
    double reach = *axis.major_tick_step + 0.0000001;
    if (axis.major_ticks.front() - axis.range.min > reach) return mismatch();
    if (axis.range.max - axis.major_ticks.back() > reach) return mismatch();
  }
  return {};
}

std::string describe_plugin_output_facts(const ImageEvidence& e) {
  std::string range = "per-subplot ranges";
  if (e.actual_range) {
    range = number_text(e.actual_range->min) + ".." + number_text(e.actual_range->max) + " " + e.actual_range->unit +
            " (span " + number_text(e.actual_range->max - e.actual_range->min) + ")";
  }
  std::string axes;
  for (std::size_t i = 0; i < e.axes.size(); ++i) {
    const auto& axis = e.axes[i];
    if (i > 0) axes += "; ";
    axes += "subplot " + std::to_string(axis.subplot) + ": " +
            (axis.major_tick_step ? number_text(*axis.major_tick_step) : std::string("unverified")) + " " +
            axis.range.unit + "/division";
  }
  return "Plugin output facts / 插件输出事实: " + range + "; " + axes + "; coverage=" + e.coverage +
         "; timebase=" + e.time_base_status + "; continuity=" + e.continuity + ". PNG SHA-256: " + e.image_sha256 +
         ". Physical sample rate is not independently verified / 未独立验证物理采样率。";
}

Result<std::variant<NoEvidence, json::Value>> load_verified_image_evidence(std::string_view session_id,
                                                                           std::string_view image_id) {
  using Outcome = std::variant<NoEvidence, json::Value>;
  MIREL_TRY_ASSIGN(std::filesystem::path profile, resolve_agent_home_dir());
  MIREL_TRY_ASSIGN(SessionImageAsset asset, load_session_image_asset(profile, session_id, image_id));
  if (!asset.metadata.evidence) return Outcome(NoEvidence{});
  MIREL_TRY_ASSIGN(ImageEvidence evidence, parse_image_evidence(*asset.metadata.evidence));
  MIREL_TRY(verify_png_against_evidence(evidence, asset.bytes));
  return Outcome(serialize_image_evidence(evidence));
}

}  // namespace mirel::agent::tools
