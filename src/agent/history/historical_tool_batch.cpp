#include "agent/history/historical_tool_batch.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "agent/history/committed_history.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "agent/sessions/session_json.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using Request = AiRuntimeHistoryEntry::WorkspaceToolRequest;
using ToolResult = AiRuntimeHistoryEntry::WorkspaceToolResult;
using CallIdentities = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kIncomplete =
    "Historical tool batch is incomplete; resume or resolve the pending action before continuing";
constexpr const char* kNoVerifiableRequest = "The historical result has no verifiable request";
constexpr const char* kConflictingBatch =
    "The historical tool batch contains conflicting result identities or content";
constexpr const char* kUnavailableCode = "HISTORICAL_RESULT_UNAVAILABLE";

const Request* request_of(const AiConversationHistoryMessage& message) {
  return message.runtime ? std::get_if<Request>(&*message.runtime) : nullptr;
}
ToolResult* result_of(AiConversationHistoryMessage& message) {
  return message.runtime ? std::get_if<ToolResult>(&*message.runtime) : nullptr;
}
const ToolResult* result_of(const AiConversationHistoryMessage& message) {
  return message.runtime ? std::get_if<ToolResult>(&*message.runtime) : nullptr;
}

std::optional<json::Value> stored_projection(const ToolResult& result) {
  if (!result.model_projection.present) return std::nullopt;
  return result.model_projection.value;
}

bool projection_reads(const ToolResult& result) {
  auto projection = stored_projection(result);
  return !projection || read_frozen_tool_result_projection(result.output, projection, result.tool_call_id).ok();
}

bool identities_valid(const CallIdentities& calls) {
  std::set<std::string> ids;
  for (const auto& [id, name] : calls) {
    if (id.empty() || name.empty() || !ids.insert(id).second) return false;
  }
  return true;
}

// The single result element answers its own call and a requested call of the same name.
bool element_identity_holds(const ToolResult& result, const CallIdentities& calls) {
  auto results = result.output.is_object() ? result.output.find("toolResults") : result.output.end();
  if (!result.output.is_object() || results == result.output.end() || !results->is_array() || results->size() != 1) {
    return false;
  }
  const json::Value& element = (*results)[0];
  if (!element.is_object()) return false;
  auto id = element.find("id");
  auto name = element.find("name");
  auto ok = element.find("ok");
  if (id == element.end() || !id->is_string() || id->get_ref<const std::string&>() != result.tool_call_id) return false;
  if (ok == element.end() || !ok->is_boolean()) return false;
  if (name == element.end() || !name->is_string()) return false;
  for (const auto& [call_id, call_name] : calls) {
    if (call_id == result.tool_call_id && call_name == name->get_ref<const std::string&>()) return true;
  }
  return false;
}

bool fast_check_passes(const std::vector<const AiConversationHistoryMessage*>& results, const CallIdentities& calls) {
  if (!identities_valid(calls)) return false;
  // Exactly one result per requested call: a provider refuses a batch whose results do not pair.
  if (results.size() != calls.size()) return false;
  std::set<std::string> answered;
  for (const auto* message : results) {
    const ToolResult& result = *result_of(*message);
    if (!answered.insert(result.tool_call_id).second) return false;
    if (!projection_reads(result)) return false;
    auto list = result.output.is_object() ? result.output.find("toolResults") : result.output.end();
    if (!result.output.is_object() || list == result.output.end() || !list->is_array()) {
      bool requested = false;
      for (const auto& call : calls) requested = requested || call.first == result.tool_call_id;
      if (!requested) return false;
      continue;
    }
    if (!element_identity_holds(result, calls)) return false;
  }
  return true;
}

enum class Repair { repaired, failed };

// Re-freezes a result whose stored projection does not read. A pass-ending error is returned as
// an error; a repair check that fails is `failed`.
Result<Repair> repair_result(AiConversationHistoryMessage& message) {
  ToolResult& result = *result_of(message);
  const json::Value projection = result.model_projection.value;
  json::Value& element = result.output["toolResults"][0];
  if (projection_conflicts_with_result(result.output, projection, result.tool_call_id)) {
    auto text = projection.find("text");
    if (text == projection.end() || !text->is_string()) return Repair::failed;
    auto parsed = json::parse(text->get_ref<const std::string&>());
    if (!parsed.ok() || !parsed->is_object()) return Repair::failed;
    auto member = [](const json::Value& object, const char* key) {
      auto it = object.find(key);
      return it == object.end() ? json::Value() : *it;
    };
    if (!json_values_equal(member(*parsed, "id"), member(element, "id")) ||
        !json_values_equal(member(*parsed, "name"), member(element, "name"))) {
      return Repair::failed;
    }
    json::Value replacement = json::Value::object();
    replacement["id"] = result.tool_call_id;
    replacement["name"] = member(element, "name");
    replacement["ok"] = false;
    replacement["result"] = {{"errorCode", kUnavailableCode},
                             {"summary", "Conflicting historical result bodies were preserved for diagnosis. The "
                                         "original outcome is unknown; do not replay this action automatically."}};
    auto frozen = freeze_tool_result_projection(result.tool_call_id, replacement);
    if (!frozen) return fail(frozen.error());
    result.output = json::Value::object();
    result.output["toolResults"] = json::Value::array({replacement});
    message.content = "[mirel_ai runtime tool results]\n" + (*frozen)["text"].get<std::string>();
    result.model_projection = PresentJson{true, std::move(*frozen)};
    result.preview_observation.reset();
    result.image_observations.clear();
    return Repair::repaired;
  }
  auto frozen = freeze_tool_result_projection(result.tool_call_id, element);
  if (!frozen) return fail(frozen.error());
  auto text = read_frozen_tool_result_projection(result.output, *frozen, result.tool_call_id);
  if (!text) return fail(text.error());
  message.content = std::move(*text);
  result.model_projection = PresentJson{true, std::move(*frozen)};
  return Repair::repaired;
}

// The slow path: repair or isolate the batch [request, results...].
Status verify_slowly(const std::vector<const AiConversationHistoryMessage*>& batch, const CallIdentities& calls,
                     VerifiedHistory& out) {
  const AiConversationHistoryMessage& request_message = *batch.front();
  const Request& request = *request_of(request_message);
  std::vector<AiConversationHistoryMessage> copy;
  for (const auto* message : batch) copy.push_back(*message);

  std::set<std::string> result_ids;
  for (std::size_t i = 1; i < copy.size(); ++i) result_ids.insert(result_of(copy[i])->tool_call_id);
  if (copy.size() - 1 != calls.size()) return fail(kIncomplete);
  bool conflict = true;
  if (identities_valid(calls)) {
    std::set<std::string> requested;
    for (const auto& call : calls) requested.insert(call.first);
    conflict = result_ids != requested;
  }
  const bool native = request.request_source == std::optional<std::string>("provider_native_tool_call");
  std::size_t repaired = 0;
  for (std::size_t i = 1; i < copy.size(); ++i) {
    ToolResult& result = *result_of(copy[i]);
    bool b = true;
    if (native) b = conflict || !result.request_source || result.request_source != request.request_source;
    if (!element_identity_holds(result, calls)) {
      conflict = true;
      continue;
    }
    if (projection_reads(result)) {
      conflict = b;
      continue;
    }
    auto repair = repair_result(copy[i]);
    if (!repair) return fail(repair.error());
    if (*repair == Repair::repaired) {
      ++repaired;
      conflict = b;
    } else {
      conflict = true;
    }
  }
  if (conflict) {
    out.messages.push_back(history_unavailable_instruction(history_entry_identity(request_message), kConflictingBatch));
    out.rebuilt_or_isolated += 1;
    return {};
  }
  for (auto& message : copy) out.messages.push_back(std::move(message));
  out.rebuilt_or_isolated += repaired;
  return {};
}

}  // namespace

AiConversationHistoryMessage history_unavailable_instruction(std::string_view identity, std::string_view reason) {
  AiConversationHistoryMessage message;
  message.role = "user";
  message.entry_id = "runtime:historyUnavailable:" + std::string(identity);
  message.content = "[mirel_ai historical evidence unavailable]\n" + std::string(reason) +
                    ". The recorded operation may already have executed. Do not infer success, visual inspection, "
                    "or permission to repeat it. Continue using the remaining reliable context.";
  return message;
}

Result<VerifiedHistory> verify_historical_tool_batch(const std::vector<AiConversationHistoryMessage>& history) {
  VerifiedHistory out;
  std::size_t j = 0;
  while (j < history.size()) {
    const auto& message = history[j];
    if (!request_of(message)) {
      const ToolResult* stray = result_of(message);
      if (stray && stray->model_projection.present && !projection_reads(*stray)) {
        out.messages.push_back(history_unavailable_instruction(history_entry_identity(message), kNoVerifiableRequest));
        out.rebuilt_or_isolated += 1;
      } else {
        out.messages.push_back(message);
      }
      ++j;
      continue;
    }
    std::vector<const AiConversationHistoryMessage*> batch{&message};
    std::size_t end = j + 1;
    while (end < history.size() && result_of(history[end])) batch.push_back(&history[end++]);
    std::vector<const AiConversationHistoryMessage*> results(batch.begin() + 1, batch.end());
    CallIdentities calls = requested_call_identities(message);
    if (results.empty() || fast_check_passes(results, calls)) {
      for (const auto* m : batch) out.messages.push_back(*m);
    } else if (auto status = verify_slowly(batch, calls, out); !status) {
      return fail(status.error());
    }
    j = end;
  }
  return out;
}

bool has_unavailable_historical_result(const std::vector<AiConversationHistoryMessage>& history,
                                       const WorkspaceToolCall& call) {
  if (!call.id) return false;
  for (const auto& message : history) {
    const ToolResult* result = result_of(message);
    if (!result || result->tool_call_id != *call.id || !result->output.is_object()) continue;
    auto list = result->output.find("toolResults");
    if (list == result->output.end() || !list->is_array() || list->empty()) continue;
    const auto& first = (*list)[0];
    if (!first.is_object() || !first.contains("result") || !first["result"].is_object()) continue;
    const auto& code = first["result"];
    auto it = code.find("errorCode");
    if (it != code.end() && it->is_string() && it->get_ref<const std::string&>() == kUnavailableCode) return true;
  }
  return false;
}

}  // namespace mirel::agent
