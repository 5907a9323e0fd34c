#pragma once
// Checks of the image evidence that tool calls leave in history: data URLs, typed tool image
// observations, HTML preview captures, and the observation message of one stored tool image.
// Stored images are reached through SessionImageServices, so the checks run against whatever
// holds the session's image assets.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/history_message.h"
#include "agent/records/html_preview_observation.h"
#include "agent/records/images.h"
#include "agent/records/runtime_history.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// The session's stored images, as the asset store offers them.
struct SessionImageServices {
  // The images of the given ids, in order; the first failure fails the list.
  std::function<Result<std::vector<AiPresentedImage>>(std::string_view session_id,
                                                      const std::vector<std::string>& image_ids)>
      load_session_images;
  // Whether the asset was registered for this call and index (`legacy`: recorded before typed
  // observations, so no registered provenance is required). The error text is shown as it stands.
  std::function<Status(std::string_view session_id, std::string_view tool_call_id, std::string_view image_id,
                       std::uint64_t image_index, bool legacy)>
      check_session_image_provenance;
};

// "TOOL_IMAGE_EVIDENCE_UNAVAILABLE: {reason}; visual review has not completed"
std::string tool_image_evidence_error(std::string_view reason);
// "HTML_PREVIEW_VISUAL_EVIDENCE_UNAVAILABLE: {reason}; visual review has not completed"
std::string html_preview_evidence_error(std::string_view reason);

// The lowercase hex SHA-256 of the decoded bytes when the data URL is "data:{mimeType};base64,"
// followed by valid standard base64.
Result<std::string> check_image_data_url(const AiImageAttachment& image);

// A workspace tool result that carries typed tool image evidence (or its recorded error).
bool has_tool_image_observation(const AiConversationHistoryMessage& message);

// The first successful "capture_html_preview" element of `output`.`toolResults`.
const json::Value* is_html_preview_capture_result(const json::Value& output);

// Blank-free call and tool, canonical image id and hash, image MIME, observation id of its parts.
Status validate_observation_image_identity(const AiToolImageObservation& observation);

// The identity and dimensions of an HTML preview capture.
Status validate_preview_observation(const AiHtmlPreviewObservation& observation);
inline Status validate_html_preview_capture_evidence(const AiHtmlPreviewObservation& evidence) {
  return validate_preview_observation(evidence);
}

// The observation a capture result proves for the call.
Result<AiHtmlPreviewObservation> capture_evidence_observation(std::string_view tool_call_id,
                                                              const json::Value& capture_result);

// The typed observation of one listed asset of a tool result, recorded with the result.
Result<AiToolImageObservation> tool_image_observation_from_asset(const json::Value& asset, std::uint64_t index,
                                                                 std::string_view tool_call_id,
                                                                 std::string_view tool_name,
                                                                 const json::Value& result_object);

// The typed observations of a successful `present_image` / `capture_html_preview` call.
Result<std::vector<AiToolImageObservation>> collect_tool_image_observations(std::string_view tool_call_id,
                                                                            std::string_view tool_name,
                                                                            const json::Value& output,
                                                                            bool evidence_declared);

// One stored image by id, as an attachment without asset id.
Result<AiImageAttachment> load_recorded_image(const SessionImageServices& images, std::string_view session_id,
                                              std::string_view image_id);

// The observation message of asset `index` of a tool result, after checking it against its typed
// observation and the stored pixels.
Result<AiConversationHistoryMessage> tool_image_observation_message(
    const SessionImageServices& images, const std::vector<AiToolImageObservation>& typed, std::uint64_t index,
    const json::Value& asset, std::string_view tool_call_id, std::string_view tool_name,
    const json::Value& result_object, std::string_view session_id, bool model_reads_images);

// A path as display text; invalid UTF-8 becomes U+FFFD.
std::string display_path_string_lossy(const std::filesystem::path& path);

}  // namespace mirel::agent
