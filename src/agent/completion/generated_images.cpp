#include "agent/completion/generated_images.h"

#include <algorithm>
#include <set>

#include "agent/provider/stream_parsing/stream_events.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

std::set<std::string> saved_call_ids(const std::vector<GeneratedImageAsset>& saved) {
  std::set<std::string> done;
  for (const auto& asset : saved) done.insert(asset.call_id);
  return done;
}

std::string_view partial_extension(std::string_view mime_type) {
  if (mime_type == "image/jpeg") return "jpg";
  if (mime_type == "image/webp") return "webp";
  return "png";
}

}  // namespace

Result<std::vector<GeneratedImageAsset>> materialize_generated_images(std::string_view body, std::string_view session_id,
                                                                      std::string_view message_id,
                                                                      const std::vector<GeneratedImageAsset>& saved,
                                                                      const SaveGeneratedImageAsset& save) {
  auto outputs = provider::parse_responses_output_items(body);
  if (!outputs.ok()) return fail(outputs.error().message);
  const std::string ids = "session=" + std::string(session_id) + " message=" + std::string(message_id);
  std::vector<GeneratedImageAsset> added;
  if (outputs->empty()) {
    write_diagnostic_log("DEBUG", "Provider generated image final payload contained no completed images " + ids +
                                      " payloadBytes=" + std::to_string(body.size()));
    return added;
  }
  std::set<std::string> done = saved_call_ids(saved);
  std::size_t unsaved = 0;
  for (const auto& output : *outputs) {
    if (done.count(output.id)) continue;
    const std::size_t chars = count_scalars(output.result);
    const std::string name = output.revised_prompt ? *output.revised_prompt : "generated-image";
    auto asset = save({session_id, message_id, output.id, saved.size() + added.size(), name, output.result});
    if (asset.ok()) {
      done.insert(output.id);
      added.push_back(std::move(*asset));
    } else {
      write_diagnostic_log("WARN", "Provider generated image materialization failed " + ids + " callId=" + output.id +
                                       " resultChars=" + std::to_string(chars) + " error=" + asset.error().message);
      ++unsaved;
    }
  }
  if (unsaved > 0) {
    write_diagnostic_log("WARN", "Provider generated image final payload left unsaved calls " + ids +
                                     " unsavedCalls=" + std::to_string(unsaved));
  }
  return added;
}

Result<std::vector<GeneratedImageAsset>> finalize_partial_generated_images(
    std::string_view body, std::string_view session_id, std::string_view message_id,
    const std::vector<GeneratedImageAsset>& saved, const SaveGeneratedImageAsset& save) {
  auto previews = provider::parse_responses_partial_image_event(body);
  if (!previews.ok()) return fail(previews.error().message);
  std::vector<GeneratedImageAsset> added;
  if (previews->empty()) return added;
  const std::string ids = "session=" + std::string(session_id) + " message=" + std::string(message_id);
  std::set<std::string> done = saved_call_ids(saved);
  std::set<std::string> unsaved;
  // From the last preview back: each call contributes its last one.
  for (auto it = previews->rbegin(); it != previews->rend(); ++it) {
    if (done.count(it->item_id) || unsaved.count(it->item_id)) continue;
    const std::string chars = std::to_string(count_scalars(it->data));
    const std::string name = "generated-image-partial." + std::string(partial_extension(it->media_type));
    auto asset = save({session_id, message_id, it->item_id, saved.size() + added.size(), name, it->data});
    if (asset.ok()) {
      write_diagnostic_log("WARN", "Provider generated image finalized from partial preview " + ids + " callId=" +
                                       it->item_id + " resultChars=" + chars + " mimeType=" + it->media_type +
                                       " assetId=" + asset->image.asset_id);
      done.insert(it->item_id);
      added.push_back(std::move(*asset));
    } else {
      write_diagnostic_log("WARN", "Provider generated image partial fallback rejected " + ids + " callId=" +
                                       it->item_id + " resultChars=" + chars + " mimeType=" + it->media_type +
                                       " error=" + asset.error().message);
      unsaved.insert(it->item_id);
    }
  }
  if (!unsaved.empty()) {
    write_diagnostic_log("WARN", "Provider generated image partial fallback left unsaved calls " + ids +
                                     " unsavedCalls=" + std::to_string(unsaved.size()));
  }
  std::stable_sort(added.begin(), added.end(),
                   [](const GeneratedImageAsset& a, const GeneratedImageAsset& b) { return a.call_id < b.call_id; });
  return added;
}

}  // namespace mirel::agent
