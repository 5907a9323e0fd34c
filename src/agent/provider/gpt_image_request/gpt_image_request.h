#pragma once
// The body of one image generation or image edit request, sent in the
// Responses style with the provider's native image generation tool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"

namespace mirel::provider {

// What an image task asks for; the values are the task's own and pass through
// unchecked.
struct ImageGenerationInput {
  std::string prompt;
  std::string size;
  std::string quality;
  std::string output_format;
  std::string background;
  std::optional<std::uint8_t> output_compression;
  std::vector<std::string> reference_images;  // image URLs; empty for a new image
};

// `model` is the provider's API model name.
mirel::json::Value build_image_generation_request(const std::string& model, const ImageGenerationInput& input);

}  // namespace mirel::provider
