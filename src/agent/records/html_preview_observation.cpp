#include "agent/records/html_preview_observation.h"

namespace mirel::agent {

Result<AiHtmlPreviewObservation> read_html_preview_observation(const nlohmann::json& value) {
  return json::decode<AiHtmlPreviewObservation>(value);
}

nlohmann::json write_html_preview_observation(const AiHtmlPreviewObservation& observation) {
  return json::encode(observation);
}

}  // namespace mirel::agent
