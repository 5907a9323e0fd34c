#include "agent/provider/request_payloads/user_content.h"

#include "base/utf.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using ::mirel::trim_unicode_whitespace;

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

template <class ImagePart>
json user_content(std::string_view text, std::span<const agent::AiImageAttachment> images, const char* text_type,
                  ImagePart image_part) {
  if (images.empty()) return std::string(text);
  json parts = json::array();
  if (!is_blank(text)) parts.push_back({{"type", text_type}, {"text", text}});
  for (const auto& image : images) {
    if (auto part = image_part(image)) parts.push_back(std::move(*part));
  }
  return parts;
}

}  // namespace

std::string_view answer_language_line(bool english) {
  return english ? "Please answer in English unless the user explicitly asks for another language."
                 : "所有展示给用户的自然语言内容（包括可见思考过程和最终回答）均使用简体中文，除非用户明确要求其他语言。";
}

std::string user_turn_text(bool english, std::string_view editor_context, std::string_view user_text) {
  std::string text(answer_language_line(english));
  std::string_view context = trim_unicode_whitespace(editor_context);
  if (!context.empty()) {
    text.append("\n\nEditor context:\n").append(context);
  }
  text.append("\n\nUser request:\n").append(user_text);
  return text;
}

json chat_user_content(std::string_view text, std::span<const agent::AiImageAttachment> images) {
  return user_content(text, images, "text", [](const agent::AiImageAttachment& image) -> std::optional<json> {
    return json{{"type", "image_url"}, {"image_url", {{"url", image.data_url}}}};
  });
}

json responses_user_content(std::string_view text, std::span<const agent::AiImageAttachment> images) {
  return user_content(text, images, "input_text", [](const agent::AiImageAttachment& image) -> std::optional<json> {
    return json{{"type", "input_image"}, {"image_url", image.data_url}};
  });
}

json anthropic_user_content_blocks(std::string_view text, std::span<const agent::AiImageAttachment> images) {
  return user_content(text, images, "text", anthropic_image_block);
}

std::optional<json> anthropic_image_block(const agent::AiImageAttachment& image) {
  std::string_view url = image.data_url;
  auto comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = url.substr(0, comma);
  std::string_view data = url.substr(comma + 1);
  if (!header.starts_with("data:") || !header.ends_with(";base64") || is_blank(data)) return std::nullopt;
  std::string media_type = image.mime_type.starts_with("image/") ? image.mime_type : "image/png";
  return json{{"type", "image"},
              {"source", {{"type", "base64"}, {"media_type", media_type}, {"data", data}}}};
}

}  // namespace mirel::provider
