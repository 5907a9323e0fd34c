#pragma once
// Images carried as data URLs: attachments of user messages and images the agent shows.
// Neither record checks the content of its strings; the provider request builders do.

#include <optional>
#include <string>

#include "core/json/value.h"
#include "core/json/record.h"


namespace mirel::agent {

// An image the user attached to a message.
struct AiImageAttachment {
  std::optional<std::string> asset_id;
  std::string mime_type;
  std::string data_url;
  friend bool operator==(const AiImageAttachment&, const AiImageAttachment&) = default;
};

// An image the agent shows to the user (the `present_image` tool's result).
struct AiPresentedImage {
  std::string id;
  std::string asset_id;
  std::string name;
  std::string mime_type;
  std::string data_url;
  friend bool operator==(const AiPresentedImage&, const AiPresentedImage&) = default;
};

// The key under which the `present_image` tool puts its image into its JSON result.
inline constexpr const char* kPresentedImageResultKey = "__mirel_aiPresentedImage";

// The presented image of a tool result, or nothing when the key is missing or its
// value does not read; never an error.
std::optional<AiPresentedImage> presented_image_from_tool_result(const mirel::json::Value& result);

// Reduces stored image objects to their identity: {assetId, mimeType} when the image
// has a non-empty asset id, else {mimeType, sha256 of the dataUrl text}. Same length
// and order as the input; never fails.
mirel::json::Value image_identity_form(const mirel::json::Value& images);

MIREL_RECORD(AiImageAttachment, "AiImageAttachment",
             field(&AiImageAttachment::asset_id, "assetId", optional | with_default | omit_if_none),
             field(&AiImageAttachment::mime_type, "mimeType", required),
             field(&AiImageAttachment::data_url, "dataUrl", required));

MIREL_RECORD(AiPresentedImage, "AiPresentedImage",
             field(&AiPresentedImage::id, "id", required),
             field(&AiPresentedImage::asset_id, "assetId", required),
             field(&AiPresentedImage::name, "name", required),
             field(&AiPresentedImage::mime_type, "mimeType", required),
             field(&AiPresentedImage::data_url, "dataUrl", required));

}  // namespace mirel::agent
