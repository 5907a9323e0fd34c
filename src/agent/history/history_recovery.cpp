#include "agent/history/history_recovery.h"

#include <algorithm>
#include <set>
#include <utility>

#include "agent/history/committed_history.h"
#include "agent/history/historical_tool_batch.h"
#include "agent/history/history_view_projection.h"
#include "agent/history/html_preview_projection.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using Request = AiRuntimeHistoryEntry::WorkspaceToolRequest;
using ToolResult = AiRuntimeHistoryEntry::WorkspaceToolResult;
using Messages = std::vector<AiConversationHistoryMessage>;

constexpr std::string_view kToolImagePrefix = "runtime:toolImageObservation:";
constexpr std::string_view kPreviewPrefix = "runtime:htmlPreviewObservation:";
constexpr std::string_view kUnavailablePrefix = "runtime:historyUnavailable:";
constexpr const char* kIncompleteBatch = "Historical tool batch is incomplete";

const Request* request_of(const AiConversationHistoryMessage& m) {
  return m.runtime ? std::get_if<Request>(&*m.runtime) : nullptr;
}
const ToolResult* result_of(const AiConversationHistoryMessage& m) {
  return m.runtime ? std::get_if<ToolResult>(&*m.runtime) : nullptr;
}

bool is_observation_message(const AiConversationHistoryMessage& m) {
  return m.entry_id && (m.entry_id->starts_with(kPreviewPrefix) || m.entry_id->starts_with(kToolImagePrefix));
}

bool carries_image_evidence(const AiConversationHistoryMessage& m) {
  const ToolResult* result = result_of(m);
  return result && (has_tool_image_observation(m) || result->preview_observation ||
                    is_html_preview_capture_result(result->output));
}

// The request narrowed to one call of its batch.
AiConversationHistoryMessage call_request(const AiConversationHistoryMessage& request_message,
                                          const std::pair<std::string, std::string>& call) {
  AiConversationHistoryMessage copy = request_message;
  auto& request = std::get<Request>(*copy.runtime);
  request.tool_call_id = call.first;
  request.tool_name = call.second;
  if (request.tool_calls) {
    std::erase_if(*request.tool_calls, [&](const WorkspaceToolCall& c) { return c.id != call.first; });
  }
  return copy;
}

// How many placeholders stand for a call whose observations could not be projected.
std::size_t placeholder_count(const ToolResult& result, std::string_view call_id) {
  std::size_t assets = 0;
  if (result.output.is_object() && result.output.contains("toolResults") && result.output["toolResults"].is_array()) {
    for (const auto& element : result.output["toolResults"]) {
      if (!element.is_object() || element.value("id", json::Value()) != json::Value(call_id)) continue;
      auto object = element.find("result");
      if (object != element.end() && object->is_object()) {
        auto list = object->find("imageAssets");
        if (list != object->end() && list->is_array()) assets = list->size();
      }
      break;
    }
  }
  std::size_t n = assets + (result.image_observations.size() > assets ? 1 : 0);
  return std::max<std::size_t>(n, 1);
}

const HistoryViewChange* recorded_omission(const HistoryViewState* view, const SourceRef& source, std::size_t k) {
  if (!view) return nullptr;
  for (const auto& change : view->changes) {
    if (change.kind == ChangeKind::omit_image && change.sources.size() == 1 && change.sources[0] == source &&
        change.occurrence && *change.occurrence == k && change.replacement.size() == 1) {
      return &change;
    }
  }
  return nullptr;
}

Status record_omission(HistoryViewState& view, const AiConversationHistoryMessage& source, std::size_t occurrence,
                       const AiConversationHistoryMessage& replacement) {
  auto change = image_omission_change(source, occurrence, replacement);
  if (!change) return fail(change.error());
  auto recorded = record_history_view_change(view, std::move(*change));
  if (!recorded) return fail(recorded.error());
  return {};
}

// One recovery call: the shared walk of both passes. With a view, image decisions are looked up
// and recorded there; with a session document, preview captures of a forked session are checked
// against the session that took them.
class Recovery {
 public:
  Recovery(const SessionImageServices& images, std::string_view session_id, bool accepts_images,
           ObservationRecoveryCache& cache, HistoryViewState* view, const json::Value* document)
      : images_(images), session_id_(session_id), accepts_images_(accepts_images), cache_(cache), view_(view),
        document_(document) {}

  Result<Messages> run(const Messages& history) {
    std::size_t j = 0;
    while (j < history.size()) {
      const auto& message = history[j];
      if (request_of(message)) {
        std::size_t end = j + 1;
        while (end < history.size() && result_of(history[end])) ++end;
        MIREL_TRY(recover_batch(history, j, end));
        j = end;
        continue;
      }
      if (is_observation_message(message)) {
        if (!regenerated_.count(*message.entry_id)) {
          out_.push_back(history_unavailable_instruction(*message.entry_id, "The historical image has no verified producer"));
        }
      } else if (message.images.empty()) {
        out_.push_back(message);
      } else {
        MIREL_TRY(recover_user_images(message));
      }
      ++j;
    }
    return std::move(out_);
  }

 private:
  Status recover_batch(const Messages& history, std::size_t begin, std::size_t end) {
    const auto& request_message = history[begin];
    bool evidence = false;
    for (std::size_t i = begin + 1; i < end; ++i) evidence = evidence || carries_image_evidence(history[i]);
    for (std::size_t i = begin; i < end; ++i) out_.push_back(history[i]);
    if (!evidence) return {};
    auto calls = requested_call_identities(request_message);
    if (end - begin - 1 != calls.size()) return fail(kIncompleteBatch);
    for (const auto& call : calls) {
      const AiConversationHistoryMessage* result_message = nullptr;
      for (std::size_t i = begin + 1; i < end && !result_message; ++i) {
        if (result_of(history[i])->tool_call_id == call.first) result_message = &history[i];
      }
      if (!result_message) return fail(kIncompleteBatch);
      if (!carries_image_evidence(*result_message)) continue;
      auto source = history_source_ref(*result_message);
      if (!source) return fail(source.error());
      std::string key = recovery_cache_key(session_id_, accepts_images_, source->entry_id, source->digest);
      auto cached = cache_.find(key);
      if (cached == cache_.end()) {
        cached = cache_.emplace(key, observations_of(request_message, *result_message, call, key)).first;
      }
      for (std::size_t k = 0; k < cached->second.size(); ++k) {
        AiConversationHistoryMessage message = cached->second[k];
        if (const HistoryViewChange* omitted = recorded_omission(view_, *source, k)) {
          message = omitted->replacement[0];
        } else if (view_ && accepts_images_ && message.entry_id && message.entry_id->starts_with(kUnavailablePrefix)) {
          MIREL_TRY(record_omission(*view_, *result_message, k, message));
        }
        if (message.entry_id) regenerated_.insert(*message.entry_id);
        out_.push_back(std::move(message));
      }
    }
    return {};
  }

  Messages observations_of(const AiConversationHistoryMessage& request_message,
                           const AiConversationHistoryMessage& result_message,
                           const std::pair<std::string, std::string>& call, const std::string& key) {
    const ToolResult& result = *result_of(result_message);
    std::string observation_session = session_id_;
    if (document_ && result.preview_observation && document_->is_object() && document_->contains("forkedFrom") &&
        find_runtime_entry_in_session_document(*document_, *result_message.runtime)) {
      observation_session = result.preview_observation->evidence.session_id;
    }
    Messages pair{call_request(request_message, call), result_message};
    auto projected = recover_batch_observations(images_, pair, session_id_, observation_session, accepts_images_);
    if (!projected) return historical_image_unavailable_text(key, placeholder_count(result, call.first));
    if (!*projected) return {};
    Messages observations;
    for (std::size_t i = 2; i < (*projected)->size(); ++i) observations.push_back(std::move((**projected)[i]));
    return observations;
  }

  Status recover_user_images(const AiConversationHistoryMessage& message) {
    auto source = history_source_ref(message);
    if (!source) return fail(source.error());
    if (!accepts_images_) {
      AiConversationHistoryMessage stripped = message;
      stripped.images.clear();
      out_.push_back(std::move(stripped));
      out_.push_back(history_unavailable_instruction(
          "user-images:" + source->entry_id,
          "The current model cannot inspect the historical images; no visual inspection has been performed"));
      return {};
    }
    AiConversationHistoryMessage kept = message;
    kept.images.clear();
    Messages queued;
    for (std::size_t i = 0; i < message.images.size(); ++i) {
      const AiImageAttachment& image = message.images[i];
      if (const HistoryViewChange* omitted = recorded_omission(view_, *source, i)) {
        queued.push_back(omitted->replacement[0]);
        continue;
      }
      if (auto verified = verified_user_image(image)) {
        kept.images.push_back(std::move(*verified));
        continue;
      }
      auto instruction = history_unavailable_instruction(
          "user-image:" + source->entry_id + ":" + std::to_string(i),
          "This historical user image cannot be loaded or verified; no visual inspection has been performed");
      if (view_) MIREL_TRY(record_omission(*view_, message, i, instruction));
      queued.push_back(std::move(instruction));
    }
    out_.push_back(std::move(kept));
    for (auto& m : queued) out_.push_back(std::move(m));
    return {};
  }

  std::optional<AiImageAttachment> verified_user_image(const AiImageAttachment& image) {
    if (!image.asset_id) {
      if (!check_image_data_url(image)) return std::nullopt;
      return image;
    }
    if (!images_.load_session_images) return std::nullopt;
    auto loaded = images_.load_session_images(session_id_, {*image.asset_id});
    if (!loaded || loaded->empty()) return std::nullopt;
    const AiPresentedImage& stored = loaded->back();
    if (!image.data_url.empty() && (image.data_url != stored.data_url || image.mime_type != stored.mime_type)) {
      return std::nullopt;
    }
    AiImageAttachment verified = image;
    verified.mime_type = stored.mime_type;
    verified.data_url = stored.data_url;
    return verified;
  }

  const SessionImageServices& images_;
  std::string session_id_;
  bool accepts_images_;
  ObservationRecoveryCache& cache_;
  HistoryViewState* view_;
  const json::Value* document_;
  std::set<std::string> regenerated_;
  Messages out_;
};

}  // namespace

Result<std::optional<Messages>> recover_batch_observations(const SessionImageServices& images, const Messages& pair,
                                                           std::string_view session_id,
                                                           std::string_view observation_session,
                                                           bool model_accepts_images) {
  auto projected = project_html_preview_observations(images, pair, observation_session, model_accepts_images, session_id);
  if (!projected) return projected;
  if (*projected) {
    json::Value ids = json::Value::array();
    for (const auto& m : **projected) {
      if (m.entry_id && m.entry_id->starts_with(kPreviewPrefix)) ids.push_back(*m.entry_id);
    }
    write_diagnostic_log("DEBUG", "HTML preview observations projected session=" + std::string(session_id) +
                                      " projectedCount=" + std::to_string(ids.size()) +
                                      " observationIds=" + json::write_compact(ids));
  }
  return projected;
}

Result<Messages> recover_historical_tool_results(const SessionImageServices& images, const Messages& history,
                                                 std::string_view session_id, bool model_accepts_images,
                                                 ObservationRecoveryCache& cache, const json::Value& session_document,
                                                 HistoryViewState& view) {
  return Recovery(images, session_id, model_accepts_images, cache, &view, &session_document).run(history);
}

Result<Messages> recover_historical_observations(const SessionImageServices& images, const Messages& history,
                                                 std::string_view session_id, std::string_view message_id,
                                                 bool images_enabled, ObservationRecoveryTurn& turn) {
  auto verified = verify_historical_tool_batch(history);
  if (!verified) return fail(verified.error());
  const std::size_t cache_size = turn.cache.size();
  auto recovered = Recovery(images, session_id, images_enabled, turn.cache, nullptr, nullptr).run(verified->messages);
  if (!recovered) return recovered;

  bool unavailable = std::any_of(recovered->begin(), recovered->end(), [](const auto& m) {
    return m.entry_id && m.entry_id->starts_with(kUnavailablePrefix);
  });
  if (!unavailable && !images_enabled) {
    unavailable = std::any_of(verified->messages.begin(), verified->messages.end(), [](const auto& m) {
      const ToolResult* result = result_of(m);
      return !m.images.empty() || (result && result->preview_observation) || has_tool_image_observation(m);
    });
  }
  if ((verified->rebuilt_or_isolated != 0 || unavailable) &&
      (!turn.notice_emitted || turn.cache.size() != cache_size)) {
    turn.notice_emitted = true;
    if (turn.push_notice) turn.push_notice(kHistoryRecoveredNotice);
    write_diagnostic_log("WARN", "AI history recovery session=" + std::string(session_id) +
                                     " message=" + std::string(message_id) +
                                     " rebuiltOrIsolated=" + std::to_string(verified->rebuilt_or_isolated) +
                                     " unavailableEvidence=" + (unavailable ? "true" : "false") +
                                     " reason=historical_evidence cachePrefixMayChange=true");
  }
  return recovered;
}

}  // namespace mirel::agent
