#include "agent/records/report_facts.h"

namespace mirel::agent {
namespace {

const std::string* string_member(const mirel::json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<AiConversationReportImageAsset> read_report_image_asset(
    const mirel::json::Value& element, const ImageEvidenceValidator& validate_evidence) {
  if (!element.is_object()) return std::nullopt;
  const std::string* image_id = string_member(element, "imageId");
  if (!image_id) return std::nullopt;
  const std::string* name = string_member(element, "name");
  if (!name) return std::nullopt;
  const std::string* mime_type = string_member(element, "mimeType");
  if (!mime_type) return std::nullopt;

  AiConversationReportImageAsset asset;
  asset.image_id = *image_id;
  asset.name = *name;
  asset.mime_type = *mime_type;
  auto evidence = element.find("evidence");
  // A missing evidence is handed over as null, so the validator decides alone.
  asset.evidence = validate_evidence(evidence == element.end() ? mirel::json::Value(nullptr) : *evidence);
  return asset;
}

std::vector<AiConversationReportImageAsset> read_report_image_assets(
    const mirel::json::Value& tool_result, const ImageEvidenceValidator& validate_evidence) {
  std::vector<AiConversationReportImageAsset> assets;
  if (!tool_result.is_object()) return assets;
  auto result = tool_result.find("result");
  const mirel::json::Value& source = result == tool_result.end() ? tool_result : *result;
  if (!source.is_object()) return assets;
  auto list = source.find("imageAssets");
  if (list == source.end() || !list->is_array()) return assets;
  for (const mirel::json::Value& element : *list) {
    if (auto asset = read_report_image_asset(element, validate_evidence)) assets.push_back(std::move(*asset));
  }
  return assets;
}

}  // namespace mirel::agent
