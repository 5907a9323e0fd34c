#include "agent/tools/image_attachments.h"

#include <vector>

#include "base/ascii.h"
#include "base/utf.h"
#include "core/workspace_files/image_file.h"

namespace mirel::agent::tools {
namespace {

constexpr char kRefusalEnglish[] =
    "The selected model does not support image input, so this image cannot be read. Switch to an image-capable "
    "model or continue with text, curve values, or other non-image data";
constexpr char kRefusalChinese[] =
    "当前所选模型不支持图片输入，无法读取这张图片。请切换到支持图片的模型，或改用文本、曲线数值等非图片数据继续分析";

bool is_png_reference(const json::Value& value) {
  auto kind = value.find("kind");
  auto mime = value.find("mimeType");
  auto path = value.find("path");
  return kind != value.end() && *kind == "image" && mime != value.end() && *mime == "image/png" &&
         path != value.end() && path->is_string();
}

// Visits the objects of a value in document order (members in ascending key order) with an
// explicit stack, so that no nesting depth reaches the call stack; stops at the first object
// `match` accepts.
template <class Match>
const json::Value* find_object(const json::Value& root, Match match) {
  std::vector<const json::Value*> stack{&root};
  while (!stack.empty()) {
    const json::Value* value = stack.back();
    stack.pop_back();
    if (value->is_object() && match(*value)) return value;
    if (value->is_object() || value->is_array()) {
      std::vector<const json::Value*> children;
      for (const auto& child : *value) children.push_back(&child);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  return nullptr;
}

}  // namespace

Result<std::variant<NotAnImage, AiImageAttachment>> read_image_attachment(bool image_input, bool english_locale,
                                                                          const std::filesystem::path& path) {
  using Outcome = std::variant<NotAnImage, AiImageAttachment>;
  std::string extension = path.filename().extension().string();
  if (extension.size() < 2 || !is_valid_utf8(extension)) return Outcome(NotAnImage{});
  std::string lower = ascii_lowercase(std::string_view(extension).substr(1));
  if (lower != "png" && lower != "jpg" && lower != "jpeg" && lower != "gif" && lower != "webp") {
    return Outcome(NotAnImage{});
  }
  if (!image_input) return fail(english_locale ? kRefusalEnglish : kRefusalChinese);
  auto image = open_image_file(path);
  MIREL_TRY(image);
  AiImageAttachment attachment;
  attachment.mime_type = image->mime_type;
  attachment.data_url = "data:" + image->mime_type + ";base64," + image->data_base64;
  return Outcome(std::move(attachment));
}

bool contains_image_attachment(const json::Value& value) {
  return find_object(value, [](const json::Value& object) { return object.contains(kImageAttachmentKey); }) != nullptr;
}

std::optional<json::Value> find_png_file_image_reference(const json::Value& value) {
  if (const json::Value* found = find_object(value, is_png_reference)) return *found;
  return std::nullopt;
}

Result<std::pair<std::string, std::string>> parse_image_data_url(std::string_view text) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return fail("Workspace tool image data URL is invalid");
  std::string_view head = text.substr(0, comma);
  if (head.size() < 12 || !head.starts_with("data:") || !head.ends_with(";base64")) {
    return fail("Workspace tool image data URL must be base64 encoded");
  }
  std::string mime(head.substr(5, head.size() - 5 - 7));
  MIREL_TRY(image_extension_for_mime(mime));
  return std::make_pair(std::move(mime), std::string(text.substr(comma + 1)));
}

Result<std::string> image_extension_for_mime(std::string_view mime_type) {
  if (mime_type == "image/png") return std::string("png");
  if (mime_type == "image/jpeg") return std::string("jpg");
  if (mime_type == "image/webp") return std::string("webp");
  if (mime_type == "image/gif") return std::string("gif");
  return fail("Unsupported AI session image MIME type: " + std::string(mime_type));
}

}  // namespace mirel::agent::tools
