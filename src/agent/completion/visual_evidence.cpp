#include "agent/completion/visual_evidence.h"

namespace mirel::agent {

std::string data_url_image_media_type(std::string_view text) {
  constexpr std::string_view kFallback = "image/png";
  if (!text.starts_with("data:")) return std::string(kFallback);
  std::string_view rest = text.substr(5);
  const std::size_t marker = rest.find(";base64,");
  if (marker == std::string_view::npos) return std::string(kFallback);
  std::string_view type = rest.substr(0, marker);
  if (type.size() < 6 || !type.starts_with("image/")) return std::string(kFallback);
  return std::string(type);
}

}  // namespace mirel::agent
