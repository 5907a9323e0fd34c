#include "agent/history/image_observations.h"

#include <cctype>
#include <limits>
#include <utility>

#include "base/base64.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";
constexpr std::uint64_t kMaxPreviewPixels = 33554432;

bool is_blank(std::string_view text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return false;
  }
  return true;
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_canonical_image_id(std::string_view id) { return id.starts_with("image-") && is_lower_hex(id.substr(6), 64); }

bool is_any_case_image_id(std::string_view id) {
  if (id.size() != 70 || !id.starts_with("image-")) return false;
  for (char c : id.substr(6)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_u64_decimal(std::string_view text) {
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const json::Value& object, const char* key) {
  const json::Value* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> unsigned_member(const json::Value& object, const char* key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_number_integer() || (value->is_number_integer() && !value->is_number_unsigned() &&
                                                 value->get<std::int64_t>() < 0)) {
    return std::nullopt;
  }
  return value->get<std::uint64_t>();
}

std::string tool_image_observation_id(std::string_view call_id, std::string_view image_id, std::uint64_t index) {
  return "tool-image:" + std::string(call_id) + ":" + std::string(image_id) + ":" + std::to_string(index);
}

// The asset names another call or position than the one it is listed under.
bool asset_claims_other_call(const json::Value& asset, std::string_view call_id, std::uint64_t index) {
  const std::string* claimed_call = string_member(asset, "toolCallId");
  auto claimed_index = unsigned_member(asset, "imageIndex");
  return (claimed_call && *claimed_call != call_id) || (claimed_index && *claimed_index != index);
}

AiConversationHistoryMessage tool_image_message(std::string_view observation_id, const std::string& observation_json,
                                                std::vector<AiImageAttachment> images, bool model_reads_images) {
  AiConversationHistoryMessage message;
  message.role = "user";
  message.entry_id = "runtime:toolImageObservation:" + std::string(observation_id);
  message.content = "[mirel_ai runtime tool image observation]\n" + observation_json +
                    "\nSource: tool execution, not a new user message. These immutable pixels belong to the recorded "
                    "tool call. Inspect them as evidence; capture alone does not mean validation passed.";
  if (!model_reads_images) {
    message.content += " The current model cannot read image input; no visual inspection has been performed.";
  }
  message.images = std::move(images);
  return message;
}

}  // namespace

std::string tool_image_evidence_error(std::string_view reason) {
  return "TOOL_IMAGE_EVIDENCE_UNAVAILABLE: " + std::string(reason) + "; visual review has not completed";
}

std::string html_preview_evidence_error(std::string_view reason) {
  return "HTML_PREVIEW_VISUAL_EVIDENCE_UNAVAILABLE: " + std::string(reason) + "; visual review has not completed";
}

Result<std::string> check_image_data_url(const AiImageAttachment& image) {
  std::string prefix = "data:" + image.mime_type + ";base64,";
  if (!image.data_url.starts_with(prefix)) return fail(tool_image_evidence_error("MIME and data URL do not match"));
  auto bytes = base64_decode(std::string_view(image.data_url).substr(prefix.size()));
  if (!bytes) return fail(tool_image_evidence_error("the stored image data is invalid"));
  return sha256_hex(*bytes);
}

bool has_tool_image_observation(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return false;
  const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&*message.runtime);
  if (!result) return false;
  if (!result->image_observations.empty()) return true;
  const json::Value* results = member(result->output, "toolResults");
  if (!results || !results->is_array()) return false;
  for (const auto& element : *results) {
    if (member(element, "imageObservationError")) return true;
    const std::string* name = string_member(element, "name");
    if (name && (*name == "capture_html_preview" || *name == "present_image")) continue;
    const json::Value* ok = member(element, "ok");
    if (!ok || !ok->is_boolean() || !ok->get<bool>()) continue;
    const json::Value* result_object = member(element, "result");
    const json::Value* assets = result_object ? member(*result_object, "imageAssets") : nullptr;
    if (assets && assets->is_array() && !assets->empty()) return true;
  }
  return false;
}

const json::Value* is_html_preview_capture_result(const json::Value& output) {
  const json::Value* results = member(output, "toolResults");
  if (!results || !results->is_array()) return nullptr;
  for (const auto& element : *results) {
    const std::string* name = string_member(element, "name");
    const json::Value* ok = member(element, "ok");
    if (name && *name == "capture_html_preview" && ok && ok->is_boolean() && ok->get<bool>()) return &element;
  }
  return nullptr;
}

Status validate_observation_image_identity(const AiToolImageObservation& o) {
  if (is_blank(o.tool_call_id) || is_blank(o.tool_name) || !is_canonical_image_id(o.image_id) ||
      !is_lower_hex(o.content_sha256, 64) || !o.mime_type.starts_with("image/") ||
      o.observation_id != tool_image_observation_id(o.tool_call_id, o.image_id, o.image_index)) {
    return fail(tool_image_evidence_error("the image identity is invalid"));
  }
  return {};
}

Status validate_preview_observation(const AiHtmlPreviewObservation& o) {
  const auto& e = o.evidence;
  std::uint64_t pixels = static_cast<std::uint64_t>(e.viewport.width) * e.viewport.height;
  if (is_blank(o.tool_call_id) || o.mime_type != "image/png" || !is_canonical_image_id(o.image_id) ||
      o.observation_id != "html-preview:" + o.tool_call_id + ":" + o.image_id || is_blank(e.session_id) ||
      is_blank(e.source_path) || is_blank(e.source_revision) || is_blank(e.preview_instance_id) ||
      !is_lower_hex(e.source_sha256, 64) || !is_lower_hex(e.png_sha256, 64) || e.viewport.width == 0 ||
      e.viewport.height == 0 || pixels > kMaxPreviewPixels || !is_u64_decimal(e.captured_at)) {
    return fail(html_preview_evidence_error("capture evidence identity or dimensions are invalid"));
  }
  return {};
}

Result<AiHtmlPreviewObservation> capture_evidence_observation(std::string_view tool_call_id,
                                                              const json::Value& capture_result) {
  const std::string* kind = string_member(capture_result, "kind");
  const std::string* evidence_kind = string_member(capture_result, "evidenceKind");
  if (!kind || *kind != "htmlPreviewCapture" || !evidence_kind || *evidence_kind != "rendered_image") {
    return fail(html_preview_evidence_error("the capture result is not rendered image evidence"));
  }
  const json::Value* evidence_value = member(capture_result, "previewEvidence");
  if (!evidence_value) return fail(html_preview_evidence_error("capture evidence metadata is incomplete"));
  auto evidence = json::decode<AiHtmlPreviewEvidence>(*evidence_value);
  if (!evidence) return fail(html_preview_evidence_error("capture evidence metadata is incomplete"));
  const json::Value* assets = member(capture_result, "imageAssets");
  if (!assets || !assets->is_array() || assets->size() != 1) {
    return fail(html_preview_evidence_error("the capture must identify exactly one image asset"));
  }
  const std::string* image_id = string_member((*assets)[0], "imageId");
  if (!image_id) return fail(html_preview_evidence_error("the capture image ID is missing"));
  const std::string* mime_type = string_member((*assets)[0], "mimeType");
  if (!mime_type) return fail(html_preview_evidence_error("the capture image MIME type is missing"));
  AiHtmlPreviewObservation observation;
  observation.observation_id = "html-preview:" + std::string(tool_call_id) + ":" + *image_id;
  observation.tool_call_id = std::string(tool_call_id);
  observation.image_id = *image_id;
  observation.mime_type = *mime_type;
  observation.evidence = std::move(*evidence);
  MIREL_TRY(validate_preview_observation(observation));
  return observation;
}

Result<AiToolImageObservation> tool_image_observation_from_asset(const json::Value& asset, std::uint64_t index,
                                                                 std::string_view tool_call_id,
                                                                 std::string_view tool_name,
                                                                 const json::Value& result_object) {
  if (index > std::numeric_limits<std::uint32_t>::max()) {
    return fail(tool_image_evidence_error("image index exceeds the supported range"));
  }
  auto as_is = [&](const char* key) {
    const json::Value* value = member(asset, key);
    return value ? *value : json::Value();
  };
  const std::string* image_id = string_member(asset, "imageId");
  const std::string* path = string_member(result_object, "path");
  json::Value object = {
      {"observationId", tool_image_observation_id(tool_call_id, image_id ? *image_id : "", index)},
      {"toolCallId", tool_call_id},
      {"toolName", tool_name},
      {"imageId", as_is("imageId")},
      {"mimeType", as_is("mimeType")},
      {"contentSha256", as_is("contentSha256")},
      {"imageIndex", index},
      {"sourcePath", path ? json::Value(*path) : json::Value()},
  };
  auto observation = json::decode<AiToolImageObservation>(object);
  if (!observation) return fail(tool_image_evidence_error("the tool image metadata is incomplete"));
  MIREL_TRY(validate_observation_image_identity(*observation));
  if (asset_claims_other_call(asset, tool_call_id, index)) {
    return fail(tool_image_evidence_error("the image belongs to another call"));
  }
  return std::move(*observation);
}

Result<std::vector<AiToolImageObservation>> collect_tool_image_observations(std::string_view tool_call_id,
                                                                            std::string_view tool_name,
                                                                            const json::Value& output,
                                                                            bool evidence_declared) {
  std::vector<AiToolImageObservation> observations;
  if (tool_name != "present_image" && tool_name != "capture_html_preview") return observations;
  const json::Value* assets = member(output, "imageAssets");
  if (!assets || !assets->is_array()) {
    if (evidence_declared) return fail(tool_image_evidence_error("the tool image was not registered"));
    return observations;
  }
  if (assets->empty() && evidence_declared) return fail(tool_image_evidence_error("the asset list is empty"));
  for (std::size_t i = 0; i < assets->size(); ++i) {
    auto observation = tool_image_observation_from_asset((*assets)[i], i, tool_call_id, tool_name, output);
    if (!observation) return fail(observation.error());
    observations.push_back(std::move(*observation));
  }
  return observations;
}

Result<AiImageAttachment> load_recorded_image(const SessionImageServices& images, std::string_view session_id,
                                              std::string_view image_id) {
  auto loaded = images.load_session_images
                    ? images.load_session_images(session_id, {std::string(image_id)})
                    : Result<std::vector<AiPresentedImage>>(fail("no image store"));
  if (!loaded) return fail(html_preview_evidence_error("the recorded image asset cannot be loaded"));
  if (loaded->empty()) return fail(html_preview_evidence_error("the recorded image is missing"));
  AiImageAttachment image;
  image.mime_type = loaded->back().mime_type;
  image.data_url = loaded->back().data_url;
  return image;
}

Result<AiConversationHistoryMessage> tool_image_observation_message(
    const SessionImageServices& images, const std::vector<AiToolImageObservation>& typed, std::uint64_t index,
    const json::Value& asset, std::string_view tool_call_id, std::string_view tool_name,
    const json::Value& result_object, std::string_view session_id, bool model_reads_images) {
  const std::size_t typed_count = typed.size();
  if (typed_count != 0 && index >= typed_count) {
    return fail(tool_image_evidence_error("the typed image observation is missing"));
  }
  const std::string* image_id = string_member(asset, "imageId");
  if (!image_id || !is_any_case_image_id(*image_id)) return fail(tool_image_evidence_error("the legacy asset ID is invalid"));
  const std::string* mime_type = string_member(asset, "mimeType");
  if (!mime_type) return fail(tool_image_evidence_error("the asset MIME is missing"));
  if (index > std::numeric_limits<std::uint32_t>::max()) {
    return fail(tool_image_evidence_error("image index exceeds the supported range"));
  }
  if (asset_claims_other_call(asset, tool_call_id, index)) {
    return fail(tool_image_evidence_error("the legacy asset has another call identity"));
  }
  if (!images.check_session_image_provenance) return fail(tool_image_evidence_error("the image store is unavailable"));
  MIREL_TRY(images.check_session_image_provenance(session_id, tool_call_id, *image_id, index, typed_count == 0));

  const std::string observation_id = tool_image_observation_id(tool_call_id, *image_id, index);
  const std::string* asset_sha = string_member(asset, "contentSha256");
  const std::string* path = string_member(result_object, "path");
  if (typed_count != 0) {
    const AiToolImageObservation& o = typed[index];
    MIREL_TRY(validate_observation_image_identity(o));
    bool path_matches = path ? o.source_path == *path : !o.source_path.has_value();
    if (o.observation_id != observation_id || o.tool_call_id != tool_call_id || o.tool_name != tool_name ||
        o.image_id != *image_id || o.mime_type != *mime_type || o.image_index != index || !asset_sha ||
        *asset_sha != o.content_sha256 || !path_matches) {
      return fail(tool_image_evidence_error("observations do not match the recorded result"));
    }
  }

  if (!model_reads_images) {
    json::Value observation_json;
    if (typed_count != 0) {
      observation_json = json::encode(typed[index]);
    } else {
      observation_json = {{"observationId", observation_id}, {"toolCallId", tool_call_id}, {"toolName", tool_name},
                          {"imageId", *image_id},            {"mimeType", *mime_type},     {"imageIndex", index}};
    }
    return tool_image_message(observation_id, json::write_compact(observation_json), {}, false);
  }

  auto loaded = load_recorded_image(images, session_id, *image_id);
  if (!loaded) return fail(loaded.error());
  if (loaded->mime_type != *mime_type) return fail(tool_image_evidence_error("the stored image MIME changed"));
  auto digest = check_image_data_url(*loaded);
  if (!digest) return fail(digest.error());
  AiToolImageObservation observation;
  if (typed_count != 0) {
    observation = typed[index];
  } else {
    observation.observation_id = observation_id;
    observation.tool_call_id = std::string(tool_call_id);
    observation.tool_name = std::string(tool_name);
    observation.image_id = *image_id;
    observation.mime_type = *mime_type;
    observation.content_sha256 = asset_sha ? *asset_sha : *digest;
    observation.image_index = static_cast<std::uint32_t>(index);
    if (path) observation.source_path = *path;
  }
  MIREL_TRY(validate_observation_image_identity(observation));
  if (observation.content_sha256 != *digest) return fail(tool_image_evidence_error("the immutable image hash changed"));
  return tool_image_message(observation_id, json::write_compact(json::encode(observation)), {std::move(*loaded)}, true);
}

std::string display_path_string_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace mirel::agent
