#include "agent/tools/tool_result_images.h"

#include <filesystem>

#include "agent/tools/image_attachments.h"
#include "agent/tools/plugin_result_evidence.h"
#include "base/base64.h"
#include "base/utf.h"
#include "core/agent_home.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace {

// The last component of a path text when it is a normal, valid UTF-8 file name.
std::optional<std::string> last_component(const std::string& text) {
  std::string component = fs::path(text).filename().string();
  if (auto slash = component.rfind('\\'); slash != std::string::npos) component = component.substr(slash + 1);
  if (component.empty() || component == "." || component == ".." || !is_valid_utf8(component)) return std::nullopt;
  return component;
}

const json::Value* attachment_of(const json::Value& object) {
  auto it = object.find(kImageAttachmentKey);
  if (it == object.end() || !it->is_object()) return nullptr;
  auto mime = it->find("mimeType");
  auto url = it->find("dataUrl");
  if (mime == it->end() || !mime->is_string() || url == it->end() || !url->is_string()) return nullptr;
  return &*it;
}

// Visits the objects holding an attachment in walk order, with an explicit stack.
template <class Visit>
void walk_attachments(const json::Value& root, Visit visit) {
  std::vector<const json::Value*> stack{&root};
  while (!stack.empty()) {
    const json::Value* value = stack.back();
    stack.pop_back();
    if (value->is_object()) {
      if (const json::Value* attachment = attachment_of(*value)) visit(*value, *attachment);
    }
    if (value->is_object() || value->is_array()) {
      std::vector<const json::Value*> children;
      for (const auto& child : *value) children.push_back(&child);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
}

std::optional<std::string> string_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<std::string> decode_attachment(const ToolImageAttachment& attachment) {
  MIREL_TRY_ASSIGN(auto parts, parse_image_data_url(attachment.data_url));
  if (parts.first != attachment.mime_type) return fail("Workspace tool image MIME type does not match its data URL");
  auto bytes = base64_decode(parts.second);
  if (!bytes) return fail("Unable to decode AI session image: invalid Base64 payload");
  return std::move(*bytes);
}

// `imageEvidence` of the result's `structuredContent` (an object, or the first array element with it).
const json::Value* find_image_evidence(const json::Value& result) {
  if (!result.is_object()) return nullptr;
  auto content = result.find("structuredContent");
  if (content == result.end()) return nullptr;
  if (content->is_object()) {
    auto it = content->find("imageEvidence");
    return it == content->end() ? nullptr : &*it;
  }
  if (content->is_array()) {
    for (const auto& element : *content) {
      if (!element.is_object()) continue;
      auto it = element.find("imageEvidence");
      if (it != element.end()) return &*it;
    }
  }
  return nullptr;
}

}  // namespace

void collect_image_attachments(const json::Value& value, std::vector<ToolImageAttachment>& out) {
  walk_attachments(value, [&](const json::Value& holder, const json::Value& attachment) {
    ToolImageAttachment collected{attachment["mimeType"].get<std::string>(), attachment["dataUrl"].get<std::string>(),
                                  std::nullopt};
    auto source = string_member(holder, "name");
    if (!source) source = string_member(holder, "path");
    if (source) collected.name = last_component(*source);
    out.push_back(std::move(collected));
  });
}

void collect_unique_image_attachments(const json::Value& value, std::vector<AiImageAttachment>& out) {
  walk_attachments(value, [&](const json::Value&, const json::Value& attachment) {
    const auto& url = attachment["dataUrl"].get_ref<const std::string&>();
    for (const auto& known : out) {
      if (known.data_url == url) return;
    }
    out.push_back(AiImageAttachment{std::nullopt, attachment["mimeType"].get<std::string>(), url});
  });
}

Status attach_tool_result_images(json::Value& result, const ToolImageOrigin& origin) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  std::vector<ToolImageAttachment> attachments;
  collect_image_attachments(result, attachments);
  if (attachments.empty()) return {};
  const json::Value* evidence_value = find_image_evidence(result);
  bool preview = result.is_object() && string_member(result, "kind") == std::optional<std::string>("htmlPreviewCapture");
  json::Value entries = json::Value::array();
  for (std::size_t index = 0; index < attachments.size(); ++index) {
    const auto& attachment = attachments[index];
    std::optional<std::string> raw = attachment.name;
    if (!raw) {
      if (auto path = string_member(result, "path")) raw = last_component(*path);
    }
    if (!raw) raw = string_member(result, "windowTitle");
    if (!raw) raw = string_member(result, "appName");
    std::string name = clean_session_image_name(raw.value_or("generated-image"));
    auto extension = image_extension_for_mime(attachment.mime_type);
    if (name.empty()) name = index == 0 ? "generated-image" : "generated-image-" + std::to_string(index + 1);
    std::string component = last_component(name).value_or(name);
    if (component.find('.', 1) == std::string::npos) name += "." + (extension.ok() ? *extension : std::string("png"));
    MIREL_TRY_ASSIGN(std::string bytes, decode_attachment(attachment));
    MIREL_TRY_ASSIGN(SessionImageAssetMetadata metadata,
                     store_session_image_asset(profile, origin, index, name, attachment.mime_type, bytes));
    if (evidence_value) {
      MIREL_TRY_ASSIGN(ImageEvidence evidence, parse_image_evidence(*evidence_value));
      auto source = result.find("__mirel_aiBusinessSource");
      evidence.host_source = source != result.end() ? *source
                                                     : json::Value{{"workspaceToolCallId", origin.tool_call_id}};
      MIREL_TRY(check_png_against_evidence(evidence, bytes));
      metadata.evidence = serialize_image_evidence(evidence);
      MIREL_TRY_ASSIGN(fs::path folder, session_assets_dir(profile, origin.session_id));
      MIREL_TRY(write_session_asset_atomically(folder / (metadata.image_id + ".json"),
                                               session_image_metadata_text(metadata)));
    }
    json::Value entry{{"imageId", metadata.image_id}, {"name", metadata.name}, {"mimeType", metadata.mime_type}};
    if (!preview) {
      auto text_or_null = [](const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); };
      entry["contentSha256"] = text_or_null(metadata.content_sha256);
      entry["originSessionId"] = text_or_null(metadata.origin_session_id);
      entry["originMessageId"] = text_or_null(metadata.origin_message_id);
      entry["toolCallId"] = text_or_null(metadata.tool_call_id);
      entry["imageIndex"] = metadata.image_index ? json::Value(*metadata.image_index) : json::Value();
    }
    if (metadata.evidence) entry["evidence"] = *metadata.evidence;
    entries.push_back(std::move(entry));
  }
  if (!result.is_object()) return fail("Image-producing workspace tool result must be a JSON object");
  result["imageAssets"] = std::move(entries);
  return {};
}

Result<AiPresentedImage> save_generated_image_asset(std::string_view session_id, std::string_view message_id,
                                                    std::string_view call_id, std::uint64_t image_index,
                                                    std::string_view display_name, std::string_view base64) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  auto bytes = base64_decode(base64);
  if (!bytes) return fail("Unable to decode AI session image: invalid Base64 payload");
  auto type = detect_image_format(*bytes);
  if (!type || type->first == "image/gif") {
    return fail("Provider generated image is not a supported PNG, JPEG, or WebP payload");
  }
  std::string cleaned = clean_session_image_name(display_name);
  std::string name;
  if (cleaned.empty()) {
    name = "generated-image." + type->second;
  } else {
    std::string component = last_component(cleaned).value_or("");
    fs::path file(component);
    std::string stem(trim_unicode_whitespace(file.stem().string()));
    if (stem.empty()) stem = "generated-image";
    name = stem + "." + type->second;
  }
  ToolImageOrigin origin{std::string(session_id), std::string(message_id), std::string(call_id)};
  MIREL_TRY_ASSIGN(SessionImageAssetMetadata metadata,
                   store_session_image_asset(profile, origin, image_index, name, type->first, *bytes));
  return open_session_image_asset(profile, session_id, metadata.image_id);
}

}  // namespace mirel::agent::tools
