#include "agent/records/images.h"

#include <openssl/evp.h>

#include <array>
#include <string_view>

namespace mirel::agent {
namespace {

// Lower-case hex SHA-256 of `text`. Kept private until the shared digest helper lands.
std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

const mirel::json::Value* member(const mirel::json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<AiPresentedImage> presented_image_from_tool_result(const mirel::json::Value& result) {
  const mirel::json::Value* image = member(result, kPresentedImageResultKey);
  if (image == nullptr) return std::nullopt;
  auto read = json::decode<AiPresentedImage>(*image);
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

mirel::json::Value image_identity_form(const mirel::json::Value& images) {
  mirel::json::Value identities = mirel::json::Value::array();
  if (!images.is_array()) return identities;
  for (const mirel::json::Value& image : images) {
    const mirel::json::Value* mime_type = member(image, "mimeType");
    mirel::json::Value identity = mirel::json::Value::object();
    identity["mimeType"] = mime_type ? *mime_type : mirel::json::Value(nullptr);
    const mirel::json::Value* asset_id = member(image, "assetId");
    if (asset_id && asset_id->is_string() && !asset_id->get_ref<const std::string&>().empty()) {
      identity["assetId"] = *asset_id;
    } else {
      const mirel::json::Value* data_url = member(image, "dataUrl");
      std::string_view text;
      if (data_url && data_url->is_string()) text = data_url->get_ref<const std::string&>();
      identity["sha256"] = sha256_hex(text);
    }
    identities.push_back(std::move(identity));
  }
  return identities;
}

}  // namespace mirel::agent
