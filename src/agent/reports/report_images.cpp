#include "agent/reports/report_images.h"

#include <algorithm>

#include "base/utf.h"

namespace mirel::agent {

namespace {

using json::Value;

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

const Value* member(const Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool same_member(const Value& a, const Value& b, const char* key) {
  const Value* left = member(a, key);
  const Value* right = member(b, key);
  if (left == nullptr || right == nullptr) return left == right;
  return *left == *right;
}

struct RequirementSource {
  Value evidence;
  Value requirements;
};

std::vector<RequirementSource> requirement_sources(const std::vector<AiConversationReportToolResult>& facts,
                                                  const ImageEvidenceRules& rules) {
  std::vector<RequirementSource> sources;
  for (const auto& fact : facts) {
    if (!fact.ok) continue;
    for (const auto& asset : fact.image_assets) {
      if (!asset.evidence) continue;
      auto parsed = rules.parse(*asset.evidence);
      if (!parsed) continue;
      const Value* requirements = member(*parsed, "requirements");
      if (requirements == nullptr || requirements->is_null()) continue;
      sources.push_back({*parsed, *requirements});
    }
  }
  return sources;
}

}  // namespace

Status check_report_image_evidence(const std::vector<AiConversationReportToolResult>& facts,
                                   const std::vector<ModelGeneratedReportImage>& images, const ImageEvidenceRules& rules) {
  std::optional<std::vector<RequirementSource>> sources;
  for (const auto& image : images) {
    std::string call = trimmed(image.tool_call_id);
    std::string id = trimmed(image.image_id);
    auto owner = std::find_if(facts.begin(), facts.end(), [&](const auto& fact) { return fact.tool_call_id == call; });
    if (owner == facts.end()) return fail("REPORT_IMAGE_OWNER_MISSING");
    if (!owner->ok) return fail("REPORT_IMAGE_SOURCE_FAILED: image must come from a successful tool result");
    auto asset = std::find_if(owner->image_assets.begin(), owner->image_assets.end(),
                              [&](const auto& candidate) { return candidate.image_id == id; });
    if (asset == owner->image_assets.end() || !asset->evidence) continue;
    MIREL_TRY_ASSIGN(Value evidence, rules.parse(*asset->evidence));
    if (!sources) sources = requirement_sources(facts, rules);
    // The most recent requirement of the same window, data epoch and host source governs.
    for (auto source = sources->rbegin(); source != sources->rend(); ++source) {
      if (!same_member(source->evidence, evidence, "windowId") || !same_member(source->evidence, evidence, "dataEpoch") ||
          !same_member(source->evidence, evidence, "hostSource")) {
        continue;
      }
      MIREL_TRY(rules.check_requirement(evidence, source->requirements));
      break;
    }
  }
  return {};
}

std::optional<Value> validate_finite_image_evidence(const std::optional<Value>& evidence, const ImageEvidenceRules& rules) {
  if (!evidence) return std::nullopt;
  auto parsed = rules.parse(*evidence);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

Result<Value> verified_report_images(const ModelGeneratedReport& report,
                                     const std::vector<AiConversationReportToolResult>& facts,
                                     const ImageEvidenceRules& rules) {
  auto images = select_report_images(report, facts);
  MIREL_TRY(validate_report_image_refs(facts, images, [&](const auto& all_facts, const auto& all_images) {
    return check_report_image_evidence(all_facts, all_images, rules);
  }));
  Value verified = Value::array();
  for (const auto& image : images) {
    std::string call = trimmed(image.tool_call_id);
    std::string id = trimmed(image.image_id);
    auto owner = std::find_if(facts.begin(), facts.end(), [&](const auto& fact) { return fact.tool_call_id == call; });
    if (owner == facts.end()) return fail("Verified Agent report image lost its tool ownership");
    auto asset = std::find_if(owner->image_assets.begin(), owner->image_assets.end(),
                              [&](const auto& candidate) { return candidate.image_id == id; });
    if (asset == owner->image_assets.end()) return fail("Verified Agent report image lost its asset metadata");
    verified.push_back(Value{{"evidence", asset->evidence.value_or(Value())},
                             {"imageId", asset->image_id},
                             {"mimeType", asset->mime_type},
                             {"name", asset->name},
                             {"toolCallId", image.tool_call_id},
                             {"toolName", owner->name}});
  }
  return verified;
}

}  // namespace mirel::agent
