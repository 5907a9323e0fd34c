#include "agent/records/html_preview_observation.h"

namespace mirel::agent {

Result<AiHtmlPreviewObservation> read_html_preview_observation(const mirel::json::Value& value) {
  return json::decode<AiHtmlPreviewObservation>(value);
}

mirel::json::Value write_html_preview_observation(const AiHtmlPreviewObservation& observation) {
  return json::encode(observation);
}

}  // namespace mirel::agent
