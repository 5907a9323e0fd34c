#pragma once
// The image step after a tool call: every image attachment of the result becomes a session
// image asset, plugin image evidence is bound to it, and the result gains `imageAssets`.
// Provider-generated images are stored the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/images.h"
#include "agent/tools/session_image_assets.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

struct ToolImageAttachment {
  std::string mime_type;
  std::string data_url;
  std::optional<std::string> name;
};

// Depth first: arrays in order; in an object its attachment first, then its values by key.
void collect_image_attachments(const json::Value& value, std::vector<ToolImageAttachment>& out);
// The same walk; attachments whose data URL is already listed are skipped.
void collect_unique_image_attachments(const json::Value& value, std::vector<AiImageAttachment>& out);

// Stores the result's images and sets its `imageAssets`; unchanged when it has none.
Status attach_tool_result_images(json::Value& result, const ToolImageOrigin& origin);

// A provider's generated image (Base64) stored as an asset of the turn.
Result<AiPresentedImage> save_generated_image_asset(std::string_view session_id, std::string_view message_id,
                                                    std::string_view call_id, std::uint64_t image_index,
                                                    std::string_view display_name, std::string_view base64);

}  // namespace mirel::agent::tools
