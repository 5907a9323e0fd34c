#include "agent/tools/html_preview_capture.h"

#include "agent/tools/image_attachments.h"
#include "base/base64.h"
#include "base/sha256.h"

namespace mirel::agent::tools {

Result<json::Value> read_capture_metadata_field(const json::Value& metadata, std::string_view key) {
  if (metadata.is_object()) {
    auto it = metadata.find(key);
    if (it != metadata.end() && !it->is_null()) return *it;
  }
  return fail("HTML preview capture metadata missing " + std::string(key));
}

Result<json::Value> html_preview_capture_result(std::string_view session_id, std::string_view source_path,
                                                std::string png, json::Value metadata) {
  MIREL_TRY_ASSIGN(json::Value version, read_capture_metadata_field(metadata, "documentVersion"));
  std::string revision;
  if (json::kind_of(version) == json::Kind::unsigned_integer) {
    revision = std::to_string(version.get<std::uint64_t>());
  } else if (version.is_string() && !version.get_ref<const std::string&>().empty()) {
    revision = version.get<std::string>();
  } else {
    return fail("Invalid HTML preview source revision");
  }
  MIREL_TRY_ASSIGN(json::Value captured, read_capture_metadata_field(metadata, "capturedAtMs"));
  if (json::kind_of(captured) != json::Kind::unsigned_integer) return fail("Invalid HTML preview capture time");
  std::string captured_at = std::to_string(captured.get<std::uint64_t>());
  std::string png_sha256 = sha256_hex(png);

  json::Value result{{"kind", "htmlPreviewCapture"},
                     {"evidenceKind", "rendered_image"},
                     {"visuallyInspected", false},
                     {"pngBytes", png.size()}};
  auto timings = metadata.is_object() ? metadata.find("timings") : metadata.end();
  result["timings"] = metadata.is_object() && timings != metadata.end() ? *timings : json::Value::object();
  MIREL_TRY_ASSIGN(result["width"], read_capture_metadata_field(metadata, "width"));
  MIREL_TRY_ASSIGN(result["height"], read_capture_metadata_field(metadata, "height"));

  json::Value evidence{{"sessionId", std::string(session_id)}, {"sourcePath", std::string(source_path)}};
  MIREL_TRY_ASSIGN(evidence["sourceSha256"], read_capture_metadata_field(metadata, "sourceHash"));
  evidence["sourceRevision"] = revision;
  MIREL_TRY_ASSIGN(evidence["unsaved"], read_capture_metadata_field(metadata, "unsaved"));
  MIREL_TRY_ASSIGN(evidence["previewInstanceId"], read_capture_metadata_field(metadata, "previewId"));
  MIREL_TRY_ASSIGN(evidence["navigationGeneration"], read_capture_metadata_field(metadata, "navigationGeneration"));
  MIREL_TRY_ASSIGN(evidence["viewport"], read_capture_metadata_field(metadata, "viewport"));
  evidence["capturedAt"] = captured_at;
  evidence["pngSha256"] = png_sha256;
  json::Value status = json::Value::object();
  MIREL_TRY_ASSIGN(status["resourceFailed"], read_capture_metadata_field(metadata, "resourceFailed"));
  MIREL_TRY_ASSIGN(status["settled"], read_capture_metadata_field(metadata, "settled"));
  evidence["resourceStatus"] = std::move(status);
  result["previewEvidence"] = std::move(evidence);
  result[kImageAttachmentKey] =
      json::Value{{"mimeType", "image/png"}, {"dataUrl", "data:image/png;base64," + base64_encode(png)}};
  return result;
}

}  // namespace mirel::agent::tools
