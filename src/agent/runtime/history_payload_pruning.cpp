#include "agent/runtime/history_payload_pruning.h"

#include <array>

#include "agent/runtime/frozen_tool_result_projection.h"
#include "agent/runtime/pruned_history_marker.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

constexpr std::size_t kResultStringLimit = 8192;
constexpr std::size_t kHeadKept = 4096;
constexpr std::size_t kTailKept = 1024;
constexpr std::size_t kArgumentStringLimit = 2048;
// Values come from history that passed the JSON reader's depth limit; this keeps a value built
// in memory from recursing without bound.
constexpr std::size_t kMaxDepth = 256;

constexpr std::array<std::string_view, 8> kKeptArgumentMembers = {"id",    "path",  "name",     "mode",
                                                                  "paths", "query", "encoding", "sheetName"};

// Lines as a text splits into them: a final line break starts no empty line.
template <class F>
void for_each_line(std::string_view text, F&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::size_t line_count(std::string_view text) {
  std::size_t count = 0;
  for_each_line(text, [&count](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

bool has_marker_line(std::string_view text) {
  bool found = false;
  for_each_line(text, [&found](std::string_view line) {
    found = is_pruned_history_marker(line);
    return !found;
  });
  return found;
}

void add_saved(std::uint64_t& saved, std::size_t before, std::size_t after) {
  if (before > after) saved += before - after;
}

void offload(std::string_view tool_name, const std::string& path, json& value, std::uint64_t& saved,
             std::size_t depth) {
  if (depth > kMaxDepth) return;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t chars = count_scalars(text);
    if (chars < kArgumentStringLimit || has_marker_line(text)) return;
    std::string placeholder = "[mirel_ai pruned v1: " + std::string(tool_name) + "." + (path.empty() ? "value" : path) +
                              " removed from older history (" + std::to_string(chars) + " chars, " +
                              std::to_string(line_count(text)) + " lines, sha256 " + sha256_hex(text).substr(0, 16) +
                              "). This is not file content and the workspace may have changed since; read the file "
                              "again if exact content is needed.]";
    add_saved(saved, chars, count_scalars(placeholder));
    value = std::move(placeholder);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      offload(tool_name, path + "[" + std::to_string(i) + "]", value[i], saved, depth + 1);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool kept = false;
      for (std::string_view name : kKeptArgumentMembers) kept = kept || it.key() == name;
      if (kept) continue;
      offload(tool_name, path.empty() ? it.key() : path + "." + it.key(), it.value(), saved, depth + 1);
    }
  }
}

void middle_cut(json& value, std::uint64_t& saved, bool top_level, std::size_t depth) {
  if (depth > kMaxDepth) return;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t chars = count_scalars(text);
    if (chars <= kResultStringLimit || has_marker_line(text)) return;
    const std::string_view head = take_scalars(text, kHeadKept);
    std::string_view tail = text;
    tail.remove_prefix(take_scalars(text, chars - kTailKept).size());
    std::string cut = std::string(head) + "\n[mirel_ai pruned v1: " + std::to_string(chars - kHeadKept - kTailKept) +
                      " middle chars of this older tool result were removed to save context; run the tool again if "
                      "the omitted part is needed.]\n" +
                      std::string(tail);
    add_saved(saved, chars, count_scalars(cut));
    value = std::move(cut);
  } else if (value.is_array()) {
    for (auto& element : value) middle_cut(element, saved, false, depth + 1);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (top_level && (it.key() == "name" || it.key() == "id" || it.key() == "ok")) continue;
      middle_cut(it.value(), saved, false, depth + 1);
    }
  }
}

bool has_image_assets(const json& element) {
  const json::json_pointer pointer("/result/imageAssets");
  if (!element.is_object() || !element.contains(pointer)) return false;
  const json& assets = element.at(pointer);
  return assets.is_array() && !assets.empty();
}

}  // namespace

void offload_argument_strings(std::string_view tool_name, const std::string& path, json& value,
                              std::uint64_t& saved_chars) {
  offload(tool_name, path, value, saved_chars, 0);
}

void middle_cut_result_strings(json& value, std::uint64_t& saved_chars) { middle_cut(value, saved_chars, true, 0); }

json tool_calls_as_json(const std::vector<WorkspaceToolCall>& calls) {
  json out = json::array();
  for (const auto& call : calls) out.push_back({{"name", call.name}, {"arguments", call.arguments}});
  return out;
}

std::optional<PrunedHistoryMessage> prune_tool_request_payload(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return std::nullopt;
  const auto* request = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolRequest>(&*message.runtime);
  if (request == nullptr) return std::nullopt;
  AiRuntimeHistoryEntry::WorkspaceToolRequest pruned = *request;
  const bool has_calls = pruned.tool_calls && !pruned.tool_calls->empty();
  const std::string tool_name =
      has_calls ? pruned.tool_calls->front().name : pruned.tool_name.value_or("tool");
  std::uint64_t calls_saved = 0;
  if (pruned.tool_calls) {
    for (auto& call : *pruned.tool_calls) offload_argument_strings(call.name, "", call.arguments, calls_saved);
  }
  std::uint64_t own_saved = 0;
  offload_argument_strings(tool_name, "", pruned.arguments, own_saved);
  if (calls_saved == 0 && own_saved == 0) return std::nullopt;
  const json content = has_calls ? tool_calls_as_json(*pruned.tool_calls)
                                 : json{{"name", tool_name}, {"arguments", pruned.arguments}};
  PrunedHistoryMessage out{message, has_calls ? calls_saved : own_saved};
  out.message.content = "[mirel_ai runtime workspace tool action request]\n" + ::mirel::json::write_pretty(content);
  out.message.runtime = AiRuntimeHistoryEntry(std::move(pruned));
  return out;
}

Result<std::optional<PrunedHistoryMessage>> prune_history_payload(const AiConversationHistoryMessage& message) {
  using Pruned = std::optional<PrunedHistoryMessage>;
  if (!message.runtime) return Pruned{};
  const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&*message.runtime);
  if (result == nullptr || result->preview_observation || !result->image_observations.empty()) return Pruned{};
  const json& output = result->output;
  if (!output.is_object() || !output.contains("toolResults")) return Pruned{};
  const json& results = output["toolResults"];
  if (!results.is_array() || results.size() != 1 || has_image_assets(results[0])) return Pruned{};
  std::optional<json> stored;
  if (result->model_projection.present) stored = result->model_projection.value;
  if (!read_frozen_tool_result_projection(output, stored, result->tool_call_id).ok()) return Pruned{};

  json cut = results[0];
  std::uint64_t saved = 0;
  middle_cut_result_strings(cut, saved);
  if (saved == 0) return Pruned{};
  auto projection = freeze_tool_result_projection(result->tool_call_id, cut);
  if (!projection.ok()) return fail(projection.error().message);
  const json& text = (*projection)["text"];

  AiRuntimeHistoryEntry::WorkspaceToolResult pruned;
  pruned.tool_call_id = result->tool_call_id;
  pruned.request_source = result->request_source;
  pruned.output = output;
  pruned.output["toolResults"] = json::array({std::move(cut)});
  pruned.model_projection = PresentJson{true, *projection};
  PrunedHistoryMessage out{message, saved};
  out.message.content = "[mirel_ai runtime tool results]\n" + (text.is_string() ? text.get<std::string>() : "");
  out.message.runtime = AiRuntimeHistoryEntry(std::move(pruned));
  return Pruned{std::move(out)};
}

}  // namespace mirel::agent
