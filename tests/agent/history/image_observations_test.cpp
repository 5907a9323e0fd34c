#include "agent/history/image_observations.h"

#include <gtest/gtest.h>

#include "agent/history/html_preview_projection.h"
#include "base/sha256.h"

namespace mirel::agent {
namespace {

const std::string kImageId = "image-" + std::string(64, 'a');
const std::string kSha = std::string(64, 'b');

std::string t(const char* reason) { return tool_image_evidence_error(reason); }
std::string h(const char* reason) { return html_preview_evidence_error(reason); }

AiHtmlPreviewObservation preview() {
  AiHtmlPreviewObservation o;
  o.tool_call_id = "c1";
  o.image_id = kImageId;
  o.observation_id = "html-preview:c1:" + kImageId;
  o.mime_type = "image/png";
  o.evidence = {"s1", "/w/a.html", kSha, "r1", false, "p1", 1, {8192, 4096}, "+1700000000000", kSha, {false, true}};
  return o;
}

TEST(ImageObservations, PreviewEvidenceChecks) {
  struct Case {
    const char* name;
    void (*edit)(AiHtmlPreviewObservation&);
    bool ok;
  } cases[] = {
      {"valid at the pixel limit", [](AiHtmlPreviewObservation&) {}, true},
      {"over the pixel limit", [](AiHtmlPreviewObservation& o) { o.evidence.viewport.height = 4097; }, false},
      {"upper-case image id", [](AiHtmlPreviewObservation& o) {
         o.image_id = "image-" + std::string(64, 'A');
         o.observation_id = "html-preview:c1:" + o.image_id;
       }, false},
      {"negative capture time", [](AiHtmlPreviewObservation& o) { o.evidence.captured_at = "-1"; }, false},
      {"capture time beyond u64", [](AiHtmlPreviewObservation& o) { o.evidence.captured_at = "18446744073709551616"; }, false},
      {"empty capture time", [](AiHtmlPreviewObservation& o) { o.evidence.captured_at = ""; }, false},
      {"jpeg", [](AiHtmlPreviewObservation& o) { o.mime_type = "image/jpeg"; }, false},
  };
  for (const auto& c : cases) {
    auto o = preview();
    c.edit(o);
    auto status = validate_html_preview_capture_evidence(o);
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(status.error().message, h("capture evidence identity or dimensions are invalid")) << c.name;
    }
  }
}

TEST(ImageObservations, CollectAndBuildFromAssets) {
  json::Value empty = {{"imageAssets", json::Value::array()}};
  EXPECT_EQ(collect_tool_image_observations("c1", "present_image", empty, true).error().message,
            t("the asset list is empty"));
  EXPECT_TRUE(collect_tool_image_observations("c1", "present_image", json::Value::object(), false)->empty());
  EXPECT_EQ(collect_tool_image_observations("c1", "present_image", json::Value::object(), true).error().message,
            t("the tool image was not registered"));
  EXPECT_TRUE(collect_tool_image_observations("c1", "read_file", empty, true)->empty());

  json::Value asset = {{"imageId", kImageId}, {"mimeType", "image/png"}, {"contentSha256", kSha}};
  json::Value listed = {{"imageAssets", json::Value::array({asset})}, {"path", "/w/p.png"}};
  auto observations = collect_tool_image_observations("c1", "present_image", listed, true);
  ASSERT_TRUE(observations) << observations.error().message;
  EXPECT_EQ((*observations)[0].observation_id, "tool-image:c1:" + kImageId + ":0");
  EXPECT_EQ((*observations)[0].source_path, "/w/p.png");

  json::Value other_call = asset;
  other_call["imageIndex"] = 2;
  EXPECT_EQ(tool_image_observation_from_asset(other_call, 1, "c1", "x", json::Value::object()).error().message,
            t("the image belongs to another call"));
  json::Value no_hash = asset;
  no_hash.erase("contentSha256");
  EXPECT_EQ(tool_image_observation_from_asset(no_hash, 0, "c1", "x", json::Value::object()).error().message,
            t("the tool image metadata is incomplete"));
  EXPECT_EQ(tool_image_observation_from_asset(asset, 1ULL << 32, "c1", "x", json::Value::object()).error().message,
            t("image index exceeds the supported range"));

  AiImageAttachment mismatched{std::nullopt, "image/jpeg", "data:image/png;base64,AAAA"};
  EXPECT_EQ(check_image_data_url(mismatched).error().message, t("MIME and data URL do not match"));
  AiImageAttachment bad{std::nullopt, "image/png", "data:image/png;base64,A"};
  EXPECT_EQ(check_image_data_url(bad).error().message, t("the stored image data is invalid"));
}

TEST(ImageObservations, MessagesWithoutImageInput) {
  SessionImageServices images;
  bool loaded = false;
  images.load_session_images = [&](std::string_view, const std::vector<std::string>&)
      -> Result<std::vector<AiPresentedImage>> {
    loaded = true;
    return fail("not expected");
  };
  images.check_session_image_provenance = [](std::string_view, std::string_view, std::string_view, std::uint64_t,
                                             bool legacy) -> Status {
    return legacy ? Status() : Status(fail("provenance required"));
  };
  json::Value asset = {{"imageId", kImageId}, {"mimeType", "image/png"}, {"imageIndex", 2}};
  EXPECT_EQ(tool_image_observation_message(images, {}, 1, asset, "c1", "chart", json::Value::object(), "s1", false)
                .error()
                .message,
            t("the legacy asset has another call identity"));
  asset.erase("imageIndex");
  auto message = tool_image_observation_message(images, {}, 0, asset, "c1", "chart", json::Value::object(), "s1", false);
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_TRUE(message->images.empty());
  EXPECT_TRUE(message->content.ends_with("no visual inspection has been performed."));
  EXPECT_FALSE(loaded);

  // A present_image result must not carry typed observations of its own.
  AiRuntimeHistoryEntry::WorkspaceToolRequest request;
  request.tool_call_id = "c1";
  request.tool_name = "present_image";
  AiRuntimeHistoryEntry::WorkspaceToolResult result;
  result.tool_call_id = "c1";
  result.output = {{"toolResults", json::Value::array({{{"id", "c1"}, {"name", "present_image"}, {"ok", true}}})}};
  AiToolImageObservation typed;
  typed.image_id = kImageId;
  result.image_observations = {typed};
  AiConversationHistoryMessage req{std::string("r"), "assistant", "", {}, request, std::nullopt, std::nullopt};
  AiConversationHistoryMessage res{std::string("t"), "user", "", {}, result, std::nullopt, std::nullopt};
  EXPECT_EQ(project_html_preview_observations(images, {req, res}, "s1", true, "s1").error().message,
            t("the image has the wrong producer"));
}

}  // namespace
}  // namespace mirel::agent
