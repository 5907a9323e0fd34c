#pragma once
// Images in tool results: an object holding `__mirel_aiImageAttachment` with `mimeType` and
// `dataUrl` ("data:<mime>;base64,<payload>") hands an image to the agent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "agent/records/images.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr char kImageAttachmentKey[] = "__mirel_aiImageAttachment";

struct NotAnImage {};
// An image file as an attachment, the refusal in the user's language when the model takes no
// images (the file is not opened then), or "not an image" for other extensions.
Result<std::variant<NotAnImage, AiImageAttachment>> read_image_attachment(bool image_input, bool english_locale,
                                                                          const std::filesystem::path& path);

// Whether any object inside the value (itself included) has the attachment key.
bool contains_image_attachment(const json::Value& value);
// The first object {kind: "image", mimeType: "image/png", path: string} inside the value.
std::optional<json::Value> find_png_file_image_reference(const json::Value& value);

// (MIME type, Base64 payload) of a "data:<mime>;base64,<payload>" text; the payload is not checked.
Result<std::pair<std::string, std::string>> parse_image_data_url(std::string_view text);
// "png", "jpg", "webp", "gif" for the four MIME types the session assets keep.
Result<std::string> image_extension_for_mime(std::string_view mime_type);

}  // namespace mirel::agent::tools
