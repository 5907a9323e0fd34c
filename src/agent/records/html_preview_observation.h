#pragma once
// The observation that the HTML preview capture recorded for a tool call, as a
// workspace tool result entry carries it: the observation's own keys and its
// evidence's keys side by side in one object.

#include <cstdint>
#include <string>

#include "core/json/value.h"

#include "base/result.h"
#include "core/json/record.h"


namespace mirel::agent {

struct AiHtmlPreviewViewport {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const AiHtmlPreviewViewport&, const AiHtmlPreviewViewport&) = default;
};

struct AiHtmlPreviewResourceStatus {
  bool resource_failed = false;
  bool settled = false;
  friend bool operator==(const AiHtmlPreviewResourceStatus&,
                         const AiHtmlPreviewResourceStatus&) = default;
};

struct AiHtmlPreviewEvidence {
  std::string session_id;
  std::string source_path;
  std::string source_sha256;
  std::string source_revision;
  bool unsaved = false;
  std::string preview_instance_id;
  std::uint64_t navigation_generation = 0;
  AiHtmlPreviewViewport viewport;
  std::string captured_at;
  std::string png_sha256;
  AiHtmlPreviewResourceStatus resource_status;
  friend bool operator==(const AiHtmlPreviewEvidence&, const AiHtmlPreviewEvidence&) = default;
};

struct AiHtmlPreviewObservation {
  std::string observation_id;
  std::string tool_call_id;
  std::string image_id;
  std::string mime_type;
  AiHtmlPreviewEvidence evidence;  // merged into the observation's object
  friend bool operator==(const AiHtmlPreviewObservation&,
                         const AiHtmlPreviewObservation&) = default;
};

MIREL_RECORD(AiHtmlPreviewViewport, "AiHtmlPreviewViewport",
             field(&AiHtmlPreviewViewport::width, "width", required),
             field(&AiHtmlPreviewViewport::height, "height", required));

MIREL_RECORD(AiHtmlPreviewResourceStatus, "AiHtmlPreviewResourceStatus",
             field(&AiHtmlPreviewResourceStatus::resource_failed, "resourceFailed", required),
             field(&AiHtmlPreviewResourceStatus::settled, "settled", required));

MIREL_RECORD(AiHtmlPreviewEvidence, "AiHtmlPreviewEvidence",
             field(&AiHtmlPreviewEvidence::session_id, "sessionId", required),
             field(&AiHtmlPreviewEvidence::source_path, "sourcePath", required),
             field(&AiHtmlPreviewEvidence::source_sha256, "sourceSha256", required),
             field(&AiHtmlPreviewEvidence::source_revision, "sourceRevision", required),
             field(&AiHtmlPreviewEvidence::unsaved, "unsaved", with_default),
             field(&AiHtmlPreviewEvidence::preview_instance_id, "previewInstanceId", required),
             field(&AiHtmlPreviewEvidence::navigation_generation, "navigationGeneration", required),
             field(&AiHtmlPreviewEvidence::viewport, "viewport", required),
             field(&AiHtmlPreviewEvidence::captured_at, "capturedAt", required),
             field(&AiHtmlPreviewEvidence::png_sha256, "pngSha256", required),
             field(&AiHtmlPreviewEvidence::resource_status, "resourceStatus", required));

MIREL_RECORD(AiHtmlPreviewObservation, "AiHtmlPreviewObservation",
             field(&AiHtmlPreviewObservation::observation_id, "observationId", required),
             field(&AiHtmlPreviewObservation::tool_call_id, "toolCallId", required),
             field(&AiHtmlPreviewObservation::image_id, "imageId", required),
             field(&AiHtmlPreviewObservation::mime_type, "mimeType", required),
             field(&AiHtmlPreviewObservation::evidence, "evidence", flatten));

// Reads an observation from a JSON object: its four keys first, then the evidence
// from the remaining keys. Not readable by position.
Result<AiHtmlPreviewObservation> read_html_preview_observation(const mirel::json::Value& value);

// Writes the observation's four keys, then the evidence's keys, in one object.
mirel::json::Value write_html_preview_observation(const AiHtmlPreviewObservation& observation);

}  // namespace mirel::agent
