#pragma once
// One image of an image task: the request that asks the configured Responses
// model for one image through its native image generation tool, sends it through
// the image instance of the provider request loop (Responses stream retries on,
// bodies suppressed in the log), and takes the first final image of the answer,
// decoded and identified by its leading bytes. Also which provider image tasks
// run with: the program's default provider, when it can generate images.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "agent/image_tasks/image_task_records.h"
#include "agent/provider/gpt_image_request/gpt_image_request.h"
#include "agent/provider/request_loop/stream_loop.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "agent/provider/turn_provider/resolved_provider.h"
#include "base/result.h"

namespace mirel::image_tasks {

inline constexpr std::uint64_t kGeneratedImageLimitBytes = 32ull * 1024 * 1024;

// The default provider and model from the profile's providers.json, checked for image generation.
Result<provider::ResolvedProviderConfig> image_provider_for_tasks();
// A gpt-* text model (not a gpt-image-* one) on a Responses provider not known to lack the tool.
Status validate_image_generation_provider(const provider::ResolvedProviderConfig& provider);
Result<GeneratedImage> decode_generated_image(const provider::ResponsesImageOutput& item);
// One log line of counts, types and keys of a response text; never its content.
std::string image_response_inspection_summary(std::string_view text);

struct ImageGenerationRequest {
  std::string task_id;
  std::uint64_t index = 1;  // which image of the task, from 1
  const provider::ResolvedProviderConfig* provider = nullptr;
  const provider::ImageGenerationInput* input = nullptr;
  std::function<bool()> cancelled;
};

// Runs one request to its end; a failure is one line of text ("AI generation cancelled" when
// the task was cancelled).
Result<GeneratedImage> run_image_generation_request(const ImageGenerationRequest& request,
                                                    const provider::LoopEnvironment& loop);

}  // namespace mirel::image_tasks
