#include "agent/provider/gpt_image_request/gpt_image_request.h"

namespace mirel::provider {

mirel::json::Value build_image_generation_request(const std::string& model, const ImageGenerationInput& input) {
  using json = mirel::json::Value;
  const bool edit = !input.reference_images.empty();
  json tool = {{"type", "image_generation"},
               {"action", edit ? "edit" : "generate"},
               {"size", input.size},
               {"quality", input.quality},
               {"output_format", input.output_format},
               {"background", input.background}};
  if (input.output_compression) tool["output_compression"] = *input.output_compression;

  json body = {{"model", model}, {"stream", true}, {"tools", json::array({std::move(tool)})}};
  if (!edit) {
    body["input"] = input.prompt;
    return body;
  }
  json content = json::array({{{"type", "input_text"}, {"text", input.prompt}}});
  for (const auto& reference : input.reference_images) {
    content.push_back({{"type", "input_image"}, {"image_url", reference}, {"detail", "auto"}});
  }
  body["input"] = json::array({{{"role", "user"}, {"content", std::move(content)}}});
  return body;
}

}  // namespace mirel::provider
