#include "agent/history/html_preview_projection.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "agent/history/committed_history.h"
#include "agent/history/historical_tool_batch.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using Request = AiRuntimeHistoryEntry::WorkspaceToolRequest;
using ToolResult = AiRuntimeHistoryEntry::WorkspaceToolResult;

constexpr std::string_view kPreviewPrefix = "runtime:htmlPreviewObservation:";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

Failure h(std::string_view reason) { return fail(html_preview_evidence_error(reason)); }
Failure t(std::string_view reason) { return fail(tool_image_evidence_error(reason)); }

const ToolResult* result_of(const AiConversationHistoryMessage& message) {
  return message.runtime ? std::get_if<ToolResult>(&*message.runtime) : nullptr;
}
const Request* request_of(const AiConversationHistoryMessage& message) {
  return message.runtime ? std::get_if<Request>(&*message.runtime) : nullptr;
}

const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool same_observation_message(const AiConversationHistoryMessage& a, const AiConversationHistoryMessage& b) {
  if (a.role != b.role || a.content != b.content || b.runtime || a.images.size() != b.images.size()) return false;
  for (std::size_t i = 0; i < a.images.size(); ++i) {
    if (a.images[i].mime_type != b.images[i].mime_type || a.images[i].data_url != b.images[i].data_url) return false;
  }
  return true;
}

struct CallRecord {
  bool arrived = false;
  bool kept_result = false;
  json::Value output;
  std::vector<AiToolImageObservation> image_observations;
  std::optional<AiHtmlPreviewObservation> preview;
};

struct Batch {
  std::vector<std::pair<std::string, std::string>> calls;
  std::map<std::string, CallRecord> records;
  std::size_t arrived = 0;
};

class Walk {
 public:
  Walk(const SessionImageServices& images, std::string_view observation_session, bool reads_images,
       std::string_view session_id, bool tool_images)
      : images_(images), observation_session_(observation_session), reads_images_(reads_images),
        session_id_(session_id), tool_images_(tool_images) {}

  Result<std::vector<AiConversationHistoryMessage>> run(const std::vector<AiConversationHistoryMessage>& messages) {
    for (const auto& message : messages) {
      if (message.entry_id && message.entry_id->starts_with(kPreviewPrefix)) {
        auto produced = produced_.find(*message.entry_id);
        if (produced == produced_.end()) return h("an image projection has no preceding capture");
        if (!same_observation_message(produced->second, message)) return h("an existing image projection changed");
        continue;
      }
      if (const Request* request = request_of(message)) {
        MIREL_TRY(open_request(*request, message));
      } else if (const ToolResult* result = result_of(message)) {
        MIREL_TRY(take_result(*result, message));
      } else {
        if (batch_) return h("the capture batch was interrupted before all results");
        out_.push_back(message);
      }
    }
    if (batch_) return h("a capture batch is missing tool results");
    return std::move(out_);
  }

 private:
  Status open_request(const Request&, const AiConversationHistoryMessage& message) {
    if (batch_) return h("a capture batch is missing tool results");
    auto calls = requested_call_identities(message);
    bool capture = std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.second == "capture_html_preview"; });
    if (tool_images_ || capture) {
      Batch batch;
      for (const auto& [id, name] : calls) {
        if (id.empty() || batch.records.count(id)) return h("the capture batch has invalid call IDs");
        batch.records[id];
      }
      batch.calls = std::move(calls);
      batch_ = std::move(batch);
    }
    out_.push_back(message);
    return {};
  }

  Status take_result(const ToolResult& result, const AiConversationHistoryMessage& message) {
    const json::Value* capture = is_html_preview_capture_result(result.output);
    if (!batch_) {
      if (capture || result.preview_observation || !result.image_observations.empty() ||
          has_tool_image_observation(message)) {
        return h("the capture result has no matching tool request");
      }
      out_.push_back(message);
      return {};
    }
    auto record = batch_->records.find(result.tool_call_id);
    if (record == batch_->records.end()) return h("the capture result belongs to another batch");
    if (record->second.arrived) return h("a capture batch contains a duplicate tool result");
    record->second.arrived = true;
    ++batch_->arrived;
    if (tool_images_) {
      record->second.kept_result = true;
      record->second.output = result.output;
      record->second.image_observations = result.image_observations;
    }
    if (!result.preview_observation) {
      if (capture) return h("the successful capture has no typed observation");
    } else {
      std::string tool_name;
      for (const auto& call : batch_->calls) {
        if (call.first == result.tool_call_id) tool_name = call.second;
      }
      if (!capture || tool_name != "capture_html_preview") {
        return h("an image observation has no successful capture result");
      }
      const json::Value* id = member(*capture, "id");
      if (!id || !id->is_string() || id->get_ref<const std::string&>() != result.tool_call_id) {
        return h("the capture result call ID does not match");
      }
      const json::Value* capture_result = member(*capture, "result");
      auto expected = capture_evidence_observation(result.tool_call_id, capture_result ? *capture_result : json::Value());
      if (!expected) return fail(expected.error());
      if (!(*result.preview_observation == *expected) ||
          result.preview_observation->evidence.session_id != observation_session_) {
        return h("the observation does not match its session and capture");
      }
      record->second.preview = *result.preview_observation;
    }
    out_.push_back(message);
    if (batch_->arrived == batch_->calls.size()) {
      MIREL_TRY(project_batch());
      batch_.reset();
    }
    return {};
  }

  Status emit(AiConversationHistoryMessage message, std::string_view repeated_reason, bool preview) {
    const std::string id = message.entry_id.value_or("");
    if (produced_.count(id)) return preview ? h(repeated_reason) : t(repeated_reason);
    produced_.emplace(id, message);
    out_.push_back(std::move(message));
    return {};
  }

  Status project_tool_images(const std::string& call_id, const std::string& tool_name, const CallRecord& record) {
    const std::size_t n = record.image_observations.size();
    if (tool_name == "present_image" || tool_name == "capture_html_preview") {
      if (n != 0) return t("the image has the wrong producer");
      return {};
    }
    const json::Value* results = member(record.output, "toolResults");
    const json::Value* element = nullptr;
    if (results && results->is_array()) {
      for (const auto& candidate : *results) {
        const json::Value* id = member(candidate, "id");
        if (id && id->is_string() && id->get_ref<const std::string&>() == call_id) {
          element = &candidate;
          break;
        }
      }
    }
    if (!element) return n != 0 ? Status(t("no matching tool result")) : Status();
    if (const json::Value* error = member(*element, "imageObservationError"); error && error->is_string()) {
      return t(error->get_ref<const std::string&>());
    }
    const json::Value* name = member(*element, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string&>() != tool_name) {
      return t("the tool name changed");
    }
    const json::Value* ok = member(*element, "ok");
    if (!ok || !ok->is_boolean() || !ok->get<bool>()) return n != 0 ? Status(t("no successful tool result")) : Status();
    const json::Value* result_object = member(*element, "result");
    const json::Value* assets = result_object ? member(*result_object, "imageAssets") : nullptr;
    if (!assets || !assets->is_array()) return n != 0 ? Status(t("no asset references")) : Status();
    for (std::size_t i = 0; i < assets->size(); ++i) {
      auto message = tool_image_observation_message(images_, record.image_observations, i, (*assets)[i], call_id,
                                                    tool_name, *result_object, session_id_, reads_images_);
      if (!message) {
        message = history_unavailable_instruction(
            "tool-image:" + call_id + ":" + std::to_string(i),
            "This recorded image cannot be verified or loaded; no visual inspection has been performed");
      }
      MIREL_TRY(emit(std::move(*message), "an observation was repeated by another batch", false));
    }
    if (assets->size() < n) {
      MIREL_TRY(emit(history_unavailable_instruction(
                         "tool-image:" + call_id + ":unmatched",
                         "An extra image observation has no matching asset and cannot be used as evidence"),
                     "an observation was repeated by another batch", false));
    }
    return {};
  }

  Status project_preview(const AiHtmlPreviewObservation& observation) {
    const std::string entry_id = std::string(kPreviewPrefix) + observation.observation_id;
    if (produced_.count(entry_id)) return h("a capture observation was repeated by another batch");
    AiConversationHistoryMessage message;
    message.role = "user";
    message.entry_id = entry_id;
    std::string text = json::write_compact(write_html_preview_observation(observation));
    if (reads_images_) {
      auto image = load_recorded_image(images_, session_id_, observation.image_id);
      if (!image) return fail(image.error());
      if (image->mime_type != observation.mime_type) return h("the recorded image MIME type changed");
      if (!image->data_url.starts_with(kPngPrefix)) return h("the recorded image is not a PNG data URL");
      auto bytes = base64_decode(std::string_view(image->data_url).substr(kPngPrefix.size()));
      if (!bytes) return h("the recorded image data is invalid");
      if (!bytes->starts_with(kPngSignature) || sha256_hex(*bytes) != observation.evidence.png_sha256) {
        return h("the recorded PNG no longer matches its capture hash");
      }
      message.content = "[mirel_ai runtime HTML preview image observation]\n" + text +
                        "\nThe attached pixels are the recorded HTML viewport for this tool call and source revision. "
                        "Inspect them as visual evidence. A captured image is not a passed visual review; a single "
                        "frame does not verify animation or interactions.";
      message.images.push_back(std::move(*image));
    } else {
      message.content = "[mirel_ai runtime HTML preview image observation]\n" + text +
                        "\nThe current model cannot read image input; no visual inspection has been performed.";
    }
    produced_.emplace(entry_id, message);
    out_.push_back(std::move(message));
    return {};
  }

  Status project_batch() {
    for (const auto& [call_id, tool_name] : batch_->calls) {
      const CallRecord& record = batch_->records[call_id];
      if (tool_images_ && record.kept_result) MIREL_TRY(project_tool_images(call_id, tool_name, record));
      if (record.preview) MIREL_TRY(project_preview(*record.preview));
    }
    return {};
  }

  const SessionImageServices& images_;
  std::string observation_session_;
  bool reads_images_;
  std::string session_id_;
  bool tool_images_;
  std::optional<Batch> batch_;
  std::map<std::string, AiConversationHistoryMessage> produced_;
  std::vector<AiConversationHistoryMessage> out_;
};

}  // namespace

Result<std::optional<std::vector<AiConversationHistoryMessage>>> project_html_preview_observations(
    const SessionImageServices& images, const std::vector<AiConversationHistoryMessage>& messages,
    std::string_view observation_session, bool model_reads_images, std::string_view session_id) {
  bool tool_images = std::any_of(messages.begin(), messages.end(), has_tool_image_observation);
  bool previews = std::any_of(messages.begin(), messages.end(), [](const auto& message) {
    const ToolResult* result = result_of(message);
    return result && (result->preview_observation || is_html_preview_capture_result(result->output));
  });
  if (!tool_images && !previews) return std::optional<std::vector<AiConversationHistoryMessage>>();
  Walk walk(images, observation_session, model_reads_images, session_id, tool_images);
  auto projected = walk.run(messages);
  if (!projected) return fail(projected.error());
  return std::optional<std::vector<AiConversationHistoryMessage>>(std::move(*projected));
}

}  // namespace mirel::agent
