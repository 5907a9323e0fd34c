#include "agent/history/history_recovery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "agent/history/history_view_projection.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

using Request = AiRuntimeHistoryEntry::WorkspaceToolRequest;
using ToolResult = AiRuntimeHistoryEntry::WorkspaceToolResult;
using Messages = std::vector<AiConversationHistoryMessage>;

// Two different valid 1x1 PNG files.
const std::string kPngA = *base64_decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
const std::string kPngB =
    *base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");

std::string image_id(std::string_view seed) { return "image-" + sha256_hex(seed); }
std::string data_url(const std::string& png) { return "data:image/png;base64," + base64_encode(png); }

// The session's image assets as real PNG files in a temporary profile folder.
struct ImageFolder {
  testing::TempDir dir;
  void put(const std::string& id, const std::string& bytes) { dir.write("assets/" + id + ".png", bytes); }
  SessionImageServices services() {
    SessionImageServices s;
    s.load_session_images = [this](std::string_view, const std::vector<std::string>& ids)
        -> Result<std::vector<AiPresentedImage>> {
      std::vector<AiPresentedImage> images;
      for (const auto& id : ids) {
        std::ifstream in(dir.path() / "assets" / (id + ".png"), std::ios::binary);
        if (!in) return fail("AI session image is missing");
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        images.push_back({id, id, id, "image/png", data_url(bytes)});
      }
      return images;
    };
    s.check_session_image_provenance = [](std::string_view, std::string_view, std::string_view, std::uint64_t,
                                          bool) -> Status { return {}; };
    return s;
  }
};

AiConversationHistoryMessage request_message(const std::string& call_id, const std::string& tool) {
  Request request;
  request.tool_call_id = call_id;
  request.tool_name = tool;
  request.tool_calls = std::vector<WorkspaceToolCall>{{call_id, tool, json::Value::object()}};
  AiConversationHistoryMessage m;
  m.role = "assistant";
  m.entry_id = "runtime:workspaceToolRequest:" + call_id;
  m.runtime = request;
  return m;
}

AiConversationHistoryMessage result_message(ToolResult result) {
  AiConversationHistoryMessage m;
  m.role = "user";
  m.entry_id = "runtime:workspaceToolResult:" + result.tool_call_id;
  m.runtime = std::move(result);
  return m;
}

struct Session {
  ImageFolder folder;
  std::string capture_id = image_id("capture");
  std::string chart_id = image_id("chart");
  std::string user_id = image_id("user");
  Messages history;

  Session() {
    folder.put(capture_id, kPngA);
    folder.put(chart_id, kPngA);
    folder.put(user_id, kPngB);
    json::Value evidence = {{"sessionId", "s1"},
                            {"sourcePath", "/w/index.html"},
                            {"sourceSha256", sha256_hex("html")},
                            {"sourceRevision", "r1"},
                            {"unsaved", false},
                            {"previewInstanceId", "p1"},
                            {"navigationGeneration", 1},
                            {"viewport", {{"width", 800}, {"height", 600}}},
                            {"capturedAt", "1700000000000"},
                            {"pngSha256", sha256_hex(kPngA)},
                            {"resourceStatus", {{"resourceFailed", false}, {"settled", true}}}};
    json::Value capture = {{"kind", "htmlPreviewCapture"},
                           {"evidenceKind", "rendered_image"},
                           {"previewEvidence", evidence},
                           {"imageAssets", json::Value::array({{{"imageId", capture_id}, {"mimeType", "image/png"}}})}};
    ToolResult capture_result;
    capture_result.tool_call_id = "c1";
    capture_result.output = {{"toolResults", json::Value::array({{{"id", "c1"},
                                                                  {"name", "capture_html_preview"},
                                                                  {"ok", true},
                                                                  {"result", capture}}})}};
    capture_result.preview_observation = *capture_evidence_observation("c1", capture);

    json::Value chart_asset = {{"imageId", chart_id}, {"mimeType", "image/png"}, {"contentSha256", sha256_hex(kPngA)}};
    json::Value chart_object = {{"imageAssets", json::Value::array({chart_asset})}};
    ToolResult chart_result;
    chart_result.tool_call_id = "c2";
    chart_result.output = {{"toolResults", json::Value::array({{{"id", "c2"},
                                                                {"name", "render_chart"},
                                                                {"ok", true},
                                                                {"result", chart_object}}})}};
    chart_result.image_observations = {*tool_image_observation_from_asset(chart_asset, 0, "c2", "render_chart", chart_object)};

    AiConversationHistoryMessage user;
    user.role = "user";
    user.entry_id = "message:m1:user";
    user.content = "look at these";
    user.images = {{user_id, "image/png", ""}, {std::nullopt, "image/png", data_url(kPngA)}};

    history = {user,
               request_message("c1", "capture_html_preview"), result_message(capture_result),
               request_message("c2", "render_chart"), result_message(chart_result)};
  }
};

std::vector<std::string> ids_of(const Messages& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.entry_id.value_or("-"));
  return ids;
}

TEST(HistoryRecovery, VerifiedEvidenceThenReplacedBytesThenRestored) {
  Session s;
  HistoryViewState view = empty_history_view("s1");
  json::Value document = json::Value::object();
  auto services = s.folder.services();

  ObservationRecoveryCache turn1;
  auto first = recover_historical_tool_results(services, s.history, "s1", true, turn1, document, view);
  ASSERT_TRUE(first) << first.error().message;
  const std::string preview_entry = "runtime:htmlPreviewObservation:html-preview:c1:" + s.capture_id;
  const std::string chart_entry = "runtime:toolImageObservation:tool-image:c2:" + s.chart_id + ":0";
  EXPECT_EQ(ids_of(*first), (std::vector<std::string>{"message:m1:user", "runtime:workspaceToolRequest:c1",
                                                      "runtime:workspaceToolResult:c1", preview_entry,
                                                      "runtime:workspaceToolRequest:c2",
                                                      "runtime:workspaceToolResult:c2", chart_entry}));
  EXPECT_EQ((*first)[3].images, (std::vector<AiImageAttachment>{{std::nullopt, "image/png", data_url(kPngA)}}));
  EXPECT_EQ((*first)[6].images.size(), 1U);
  EXPECT_EQ((*first)[0].images.size(), 2U);
  EXPECT_EQ((*first)[0].images[0].data_url, data_url(kPngB));  // filled from the stored asset
  EXPECT_EQ(view.revision, 0U);

  // The same history again in the turn: the same messages, from the cache.
  EXPECT_EQ(*recover_historical_tool_results(services, s.history, "s1", true, turn1, document, view), *first);

  // A new turn after the capture PNG was replaced on disk: the call is isolated and the decision recorded.
  s.folder.put(s.capture_id, kPngB);
  ObservationRecoveryCache turn2;
  auto second = recover_historical_tool_results(services, s.history, "s1", true, turn2, document, view);
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_EQ(second->size(), 7U);
  EXPECT_TRUE((*second)[3].entry_id->starts_with("runtime:historyUnavailable:"));
  EXPECT_TRUE((*second)[3].content.starts_with("[mirel_ai historical evidence unavailable]\n"));
  ASSERT_EQ(view.revision, 1U);
  EXPECT_EQ(view.changes[0].kind, ChangeKind::omit_image);
  EXPECT_TRUE(validate_history_view_state(view, "s1"));

  // Restoring the bytes changes nothing: the recorded decision stands.
  s.folder.put(s.capture_id, kPngA);
  ObservationRecoveryCache turn3;
  auto third = recover_historical_tool_results(services, s.history, "s1", true, turn3, document, view);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, *second);
  EXPECT_EQ(view.revision, 1U);
}

TEST(HistoryRecovery, UserImagesAndOrphanObservations) {
  Session s;
  auto services = s.folder.services();
  HistoryViewState view = empty_history_view("s1");
  json::Value document = json::Value::object();
  // The stored asset's bytes differ from the data URL the message recorded: unverifiable.
  Messages history{s.history[0]};
  history[0].images[0].data_url = data_url(kPngA);
  // An observation message whose batch is gone.
  AiConversationHistoryMessage orphan;
  orphan.role = "user";
  orphan.entry_id = "runtime:toolImageObservation:tool-image:c9:x:0";
  history.push_back(orphan);
  ObservationRecoveryCache cache;
  auto recovered = recover_historical_tool_results(services, history, "s1", true, cache, document, view);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(ids_of(*recovered),
            (std::vector<std::string>{"message:m1:user", "runtime:historyUnavailable:user-image:message:m1:user:0",
                                      "runtime:historyUnavailable:runtime:toolImageObservation:tool-image:c9:x:0"}));
  EXPECT_EQ((*recovered)[0].images.size(), 1U);
  EXPECT_EQ(view.revision, 1U);

  // Images off: one "user-images:" instruction per imaged message, no recorded decision.
  HistoryViewState untouched = empty_history_view("s1");
  auto off = recover_historical_tool_results(services, s.history, "s1", false, cache, document, untouched);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)[1].entry_id, "runtime:historyUnavailable:user-images:message:m1:user");
  EXPECT_TRUE((*off)[0].images.empty());
  EXPECT_EQ(untouched.revision, 0U);
}

TEST(HistoryRecovery, IncompleteBatchWithEvidenceFails) {
  Session s;
  Messages history = s.history;
  auto& request = std::get<Request>(*history[1].runtime);
  request.tool_calls->push_back({"c1b", "read_file", json::Value::object()});
  HistoryViewState view = empty_history_view("s1");
  ObservationRecoveryCache cache;
  EXPECT_EQ(recover_historical_tool_results(s.folder.services(), history, "s1", true, cache, json::Value::object(), view)
                .error()
                .message,
            "Historical tool batch is incomplete");
}

TEST(HistoryRecovery, ObservationsWithoutStoreNoticeOncePerTurn) {
  Session s;
  auto services = s.folder.services();
  ObservationRecoveryTurn turn;
  std::vector<std::string> notices;
  turn.push_notice = [&](std::string_view text) { notices.emplace_back(text); };
  auto first = recover_historical_observations(services, s.history, "s1", "msg1", false, turn);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)[1].entry_id, "runtime:historyUnavailable:user-images:message:m1:user");
  // The model cannot read images: the observation messages say so and carry none.
  for (const auto& m : *first) {
    if (m.entry_id && m.entry_id->starts_with("runtime:htmlPreviewObservation:")) {
      EXPECT_TRUE(m.images.empty());
      EXPECT_TRUE(m.content.ends_with("The current model cannot read image input; no visual inspection has been performed."));
    }
  }
  auto second = recover_historical_observations(services, s.history, "s1", "msg1", false, turn);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(notices, (std::vector<std::string>{"Historical context recovered; unavailable evidence was isolated."}));
}

}  // namespace
}  // namespace mirel::agent
