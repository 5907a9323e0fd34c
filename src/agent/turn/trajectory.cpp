#include "agent/turn/trajectory.h"

#include "agent/history/image_observations.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "agent/turn/native_tool_calls.h"
#include "agent/turn/recorded_tool_calls.h"
#include "base/fnv1a.h"
#include "base/utf.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

constexpr char kTrajectorySchema[] = "mirel_ai_runtime_trajectory_v1";
constexpr char kToolInvariant[] = "assistant_action_request -> runtime_execution -> tool_result_context -> next_model_turn";
constexpr char kOneResultInstruction[] =
    "This is the authoritative runtime-owned Mirel AI workspace tool result for the preceding assistant tool "
    "request. Use it as completed execution result. Do not repeat completed tool actions unless verification is "
    "necessary.";
constexpr char kAllResultsInstruction[] =
    "These are authoritative runtime-owned Mirel AI workspace tool results for the preceding assistant action "
    "request. Use them as completed execution results. Do not repeat completed tool actions unless verification is "
    "necessary.";
constexpr char kToolResultsHeader[] = "[mirel_ai runtime tool results]\n";
constexpr char kRecoveredRequestType[] = "runtime-recovered-or-parse-error";

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value tool_envelope(const WorkspaceToolExchange& exchange, json::Value results, const char* instruction) {
  json::Value envelope = json::Value::object();
  envelope["schema"] = kTrajectorySchema;
  envelope["kind"] = "workspace_tool";
  envelope["invariant"] = kToolInvariant;
  envelope["actionKey"] = optional_text(exchange.action_key);
  envelope["requestSource"] = optional_text(exchange.request_source);
  envelope["toolResults"] = std::move(results);
  envelope["instruction"] = instruction;
  return envelope;
}

template <typename T>
const T* at_or_null(const std::vector<T>& list, std::size_t index) {
  return index < list.size() ? &list[index] : nullptr;
}

json::Value user_choice_request_json(const UserChoiceRequest& request) {
  json::Value arguments = json::Value::object();
  arguments["question"] = request.question;
  arguments["options"] = json::encode(request.options);
  arguments["recommendedOptionId"] = request.recommended_option_id;
  json::Value value = json::Value::object();
  value["type"] = "provider-native-user-choice";
  value["requestSource"] = kProviderNativeToolCall;
  value["toolName"] = "request_user_choice";
  value["toolCallId"] = request.tool_call_id;
  value["arguments"] = std::move(arguments);
  return value;
}

json::Value user_choice_result_object(const UserChoiceRequest& request, const UserChoiceResult& result) {
  json::Value object = json::Value::object();
  object["schema"] = "mirel_ai_runtime_user_choice_v1";
  object["kind"] = "user_choice";
  object["toolCallId"] = result.tool_call_id;
  object["source"] = result.source == UserChoiceDecisionSource::agent_timeout ? "agent_timeout" : "user";
  object["decidedAt"] = result.decided_at;
  if (result.response_text) {
    object["responseKind"] = "free_text";
    object["instruction"] =
        "The user answered this choice with the following user message instead of selecting an option. Follow that "
        "message; no listed option was selected.";
    return object;
  }
  object["question"] = request.question;
  object["selectedOptionId"] = result.selected_option_id;
  object["selectedLabel"] = nullptr;
  object["selectedDescription"] = nullptr;
  for (const UserChoiceOption& option : request.options) {
    if (option.id != result.selected_option_id) continue;
    object["selectedLabel"] = option.label;
    object["selectedDescription"] = optional_text(option.description);
    break;
  }
  object["instruction"] =
      "This is the authoritative Mirel AI user-choice result for the preceding request_user_choice call. Continue "
      "the original task using the selected option and do not ask the same question again.";
  return object;
}

void append(std::vector<AiConversationHistoryMessage>& out, std::vector<AiConversationHistoryMessage> more) {
  for (auto& message : more) out.push_back(std::move(message));
}

AiConversationHistoryMessage message_with_entry(std::string role, std::string content, AiRuntimeHistoryEntry entry) {
  AiConversationHistoryMessage message;
  message.role = std::move(role);
  message.content = std::move(content);
  message.entry_id = runtime_entry_id(entry);
  message.runtime = std::move(entry);
  return message;
}

std::vector<AiConversationHistoryMessage> runtime_entry_messages(const RuntimeEntryRun& run) {
  std::vector<AiConversationHistoryMessage> messages;
  for (const AiRuntimeHistoryEntry& entry : run.entries) {
    if (const auto* checkpoint = std::get_if<AiRuntimeHistoryEntry::AssistantCheckpoint>(&entry)) {
      messages.push_back(message_with_entry("assistant", checkpoint->content, entry));
    } else if (const auto* instruction = std::get_if<AiRuntimeHistoryEntry::RuntimeInstruction>(&entry)) {
      messages.push_back(message_with_entry("user", instruction->content, entry));
    }
  }
  return messages;
}

bool has_image_attachment(const json::Value& value) {
  // An explicit stack: results come from tools and can nest deeply.
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (current->is_object()) {
      if (current->contains("__mirel_aiImageAttachment") && current->contains("mimeType") &&
          current->contains("dataUrl")) {
        return true;
      }
      for (const auto& [key, child] : current->items()) pending.push_back(&child);
    } else if (current->is_array()) {
      for (const auto& child : *current) pending.push_back(&child);
    }
  }
  return false;
}

}  // namespace

AiConversationHistoryMessage runtime_user_message(std::string content, std::optional<AiRuntimeHistoryEntry> entry) {
  if (entry) return message_with_entry("user", std::move(content), std::move(*entry));
  AiConversationHistoryMessage message;
  message.role = "user";
  message.content = std::move(content);
  return message;
}

std::string render_tool_results_block(const json::Value& value) {
  return kToolResultsHeader + json::write_pretty(value);
}

std::vector<AiConversationHistoryMessage> build_tool_trajectory_messages(const WorkspaceToolExchange& exchange) {
  std::vector<AiConversationHistoryMessage> messages;
  std::vector<WorkspaceToolCall> calls = recorded_tool_calls(exchange.request);
  if (!calls.empty()) {
    std::vector<WorkspaceToolCall> converted;
    converted.reserve(calls.size());
    for (const WorkspaceToolCall& call : calls) converted.push_back(ensure_native_tool_call_id(call));
    AiRuntimeHistoryEntry::WorkspaceToolRequest request;
    request.tool_call_id = *converted.front().id;
    request.tool_name = calls.front().name;
    request.request_source = exchange.request_source;
    request.assistant_content = exchange.assistant_content;
    request.reasoning_content = exchange.reasoning_content;
    request.tool_calls = converted;
    request.arguments = calls.front().arguments;
    messages.push_back(runtime_record_message("workspace tool action request", exchange.request, request));
    for (std::size_t j = 0; j < converted.size() && j < exchange.results.size(); ++j) {
      const std::string& call_id = *converted[j].id;
      json::Value results = json::Value::array();
      results.push_back(exchange.results[j]);
      json::Value envelope = tool_envelope(exchange, std::move(results), kOneResultInstruction);
      const std::optional<json::Value>* projection = at_or_null(exchange.model_projections, j);
      std::string text;
      if (!projection || !projection->has_value()) {
        text = json::write_pretty(envelope);
      } else if (auto frozen = read_frozen_tool_result_projection(envelope, **projection, call_id)) {
        text = std::move(*frozen);
      } else {
        text = "[invalid stored projection: " + frozen.error().message + "]";
      }
      AiRuntimeHistoryEntry::WorkspaceToolResult result;
      result.tool_call_id = call_id;
      if (const auto* images = at_or_null(exchange.image_observations, j)) result.image_observations = *images;
      result.request_source = exchange.request_source;
      if (const auto* preview = at_or_null(exchange.preview_observations, j)) result.preview_observation = *preview;
      result.output = std::move(envelope);
      if (projection && projection->has_value()) result.model_projection = PresentJson{true, **projection};
      messages.push_back(runtime_user_message(kToolResultsHeader + text, std::move(result)));
    }
  } else {
    messages.push_back(runtime_record_message("workspace tool action request", exchange.request));
    if (!exchange.results.empty()) {
      json::Value results = json::Value::array();
      for (const json::Value& result : exchange.results) results.push_back(result);
      messages.push_back(runtime_user_message(
          render_tool_results_block(tool_envelope(exchange, std::move(results), kAllResultsInstruction))));
    }
  }
  for (const std::string& feedback : exchange.loop_feedback) {
    messages.push_back(runtime_user_message("Workspace tool loop feedback:\n" + feedback));
  }
  return messages;
}

std::vector<AiConversationHistoryMessage> build_user_choice_trajectory_messages(const UserChoiceExchange& exchange) {
  std::vector<AiConversationHistoryMessage> messages;
  messages.push_back(runtime_record_message(
      "user choice request", user_choice_request_json(exchange.request),
      user_choice_request_entry(exchange.request, exchange.assistant_content, exchange.reasoning_content)));
  if (!exchange.result) return messages;
  json::Value object = user_choice_result_object(exchange.request, *exchange.result);
  std::string content = "[mirel_ai runtime user choice result]\n" + json::write_pretty(object);
  messages.push_back(runtime_user_message(
      std::move(content), AiRuntimeHistoryEntry::UserChoiceResult{*exchange.result, kProviderNativeToolCall, object}));
  return messages;
}

std::vector<AiConversationHistoryMessage> build_subagent_trajectory_messages(const SubagentExchange& exchange) {
  json::Value tasks = json::Value::array();
  if (auto found = exchange.arguments.find("tasks"); found != exchange.arguments.end() && found->is_array()) {
    tasks = *found;
  }
  std::string call_id = "mirel_ai_sub_" + fnv1a_64_hex(exchange.action_key.value_or("runtime-subagent-request"));
  json::Value arguments = json::Value::object();
  arguments["tasks"] = std::move(tasks);
  AiRuntimeHistoryEntry::SubagentRequest request{call_id, kProviderNativeToolCall, exchange.assistant_content,
                                                 exchange.reasoning_content, std::move(arguments)};
  std::vector<AiConversationHistoryMessage> messages;
  messages.push_back(message_with_entry(
      "assistant", "[mirel_ai runtime subagent action request]\n" + json::write_pretty(exchange.arguments), request));
  if (exchange.results.empty()) return messages;
  json::Value results = json::Value::array();
  for (const json::Value& result : exchange.results) results.push_back(result);
  json::Value object = json::Value::object();
  object["actionKey"] = optional_text(exchange.action_key);
  object["instruction"] =
      "These are authoritative runtime-owned Mirel AI subagent results for the preceding assistant delegation "
      "request. Use them as completed delegated work. Do not repeat completed subagent tasks unless a new "
      "independent slice is necessary.";
  object["invariant"] = "assistant_action_request -> runtime_execution -> subagent_result_context -> next_model_turn";
  object["kind"] = "subagents";
  object["requestSource"] = kProviderNativeToolCall;
  object["schema"] = kTrajectorySchema;
  object["subagentResults"] = std::move(results);
  std::string content = "[mirel_ai runtime subagent results]\n" + json::write_pretty(object);
  messages.push_back(message_with_entry(
      "user", std::move(content), AiRuntimeHistoryEntry::SubagentResult{call_id, kProviderNativeToolCall, object}));
  return messages;
}

std::vector<AiConversationHistoryMessage> project_runtime_instruction(const GuidanceItem& item) {
  std::vector<AiConversationHistoryMessage> messages;
  if (item.prior_instruction) {
    messages.push_back(message_with_entry(
        "user", *item.prior_instruction,
        AiRuntimeHistoryEntry::RuntimeInstruction{"guidance-prior-" + item.guidance_id, *item.prior_instruction,
                                                  std::nullopt, std::nullopt, std::nullopt}));
  }
  if (item.checkpoint_content) {
    AiRuntimeHistoryEntry::AssistantCheckpoint checkpoint;
    checkpoint.checkpoint_id = "guidance-checkpoint-" + item.guidance_id;
    checkpoint.content = *item.checkpoint_content;
    checkpoint.reasoning_content = item.checkpoint_reasoning;
    messages.push_back(message_with_entry("assistant", *item.checkpoint_content, std::move(checkpoint)));
  }
  messages.push_back(
      message_with_entry("user", item.content, AiRuntimeHistoryEntry::UserGuidance{item.guidance_id, item.content}));
  return messages;
}

std::vector<AiConversationHistoryMessage> build_runtime_trajectory_messages(
    std::string_view user_text, const std::vector<RuntimeTrajectoryItem>& items) {
  std::vector<AiConversationHistoryMessage> messages;
  if (!trim_unicode_whitespace(user_text).empty()) {
    std::string_view trimmed = trim_unicode_whitespace(user_text);
    std::size_t end = static_cast<std::size_t>(trimmed.data() - user_text.data()) + trimmed.size();
    messages.push_back(runtime_user_message(std::string(user_text.substr(0, end))));
  }
  for (const RuntimeTrajectoryItem& item : items) {
    std::visit(
        [&](const auto& step) {
          using T = std::decay_t<decltype(step)>;
          if constexpr (std::is_same_v<T, WorkspaceToolExchange>) append(messages, build_tool_trajectory_messages(step));
          else if constexpr (std::is_same_v<T, SubagentExchange>) append(messages, build_subagent_trajectory_messages(step));
          else if constexpr (std::is_same_v<T, UserChoiceExchange>) append(messages, build_user_choice_trajectory_messages(step));
          else if constexpr (std::is_same_v<T, GuidanceItem>) append(messages, project_runtime_instruction(step));
          else append(messages, runtime_entry_messages(step));
        },
        item);
  }
  return messages;
}

std::string prefix_user_request(std::string_view request, std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(request);
  if (trimmed.empty()) return std::string(text);
  return "Original user request:\n" + std::string(trimmed) + "\n\n" + std::string(text);
}

std::vector<std::pair<std::string, std::string>> list_history_tool_call_refs(const std::vector<json::Value>& messages) {
  std::vector<std::pair<std::string, std::string>> refs;
  for (const json::Value& message : messages) {
    if (!message.is_object()) continue;
    auto id = message.find("id");
    auto history = message.find("runtimeHistory");
    if (id == message.end() || !id->is_string() || history == message.end() || !history->is_array()) continue;
    for (const json::Value& entry : *history) {
      if (!entry.is_object()) continue;
      auto kind = entry.find("kind");
      auto calls = entry.find("toolCalls");
      if (kind == entry.end() || *kind != "workspaceToolRequest" || calls == entry.end() || !calls->is_array()) continue;
      for (const json::Value& call : *calls) {
        if (!call.is_object()) continue;
        auto call_id = call.find("id");
        if (call_id != call.end() && call_id->is_string()) {
          refs.emplace_back(id->get<std::string>(), call_id->get<std::string>());
        }
      }
    }
  }
  return refs;
}

json::Value subagent_result_object(const SubagentOutcome& outcome) {
  json::Value object = json::Value::object();
  object["id"] = outcome.id;
  object["name"] = outcome.name;
  object["role"] = optional_text(outcome.role);
  object["ok"] = outcome.ok;
  if (outcome.ok) object["result"] = outcome.output.value_or("");
  else object["error"] = outcome.output.value_or("Subagent failed");
  return object;
}

std::vector<json::Value> model_facing_tool_results(const std::vector<tools::WorkspaceToolOutcome>& results) {
  std::vector<json::Value> values;
  values.reserve(results.size());
  for (const auto& result : results) values.push_back(tools::completed_tool_call_result(result));
  return values;
}

std::vector<std::optional<json::Value>> verified_result_projections(const std::vector<json::Value>& model_facing,
                                                                    const std::vector<WorkspaceToolCall>& calls) {
  std::vector<std::optional<json::Value>> entries;
  entries.reserve(model_facing.size());
  auto error_entry = [](std::string text) {
    json::Value entry = json::Value::object();
    entry["projectionError"] = std::move(text);
    return entry;
  };
  for (std::size_t i = 0; i < model_facing.size(); ++i) {
    if (calls.size() != model_facing.size()) {
      entries.emplace_back(error_entry("native result count mismatch"));
    } else if (!calls[i].id || calls[i].id->empty()) {
      entries.emplace_back(std::nullopt);
    } else if (auto projection = freeze_tool_result_projection(*calls[i].id, model_facing[i])) {
      entries.emplace_back(std::move(*projection));
    } else {
      entries.emplace_back(error_entry(projection.error().message));
    }
  }
  return entries;
}

std::vector<std::vector<AiToolImageObservation>> tool_result_image_observations(
    const std::vector<tools::WorkspaceToolOutcome>& results, std::size_t first, std::vector<json::Value>& model_facing) {
  std::vector<std::vector<AiToolImageObservation>> lists(results.size());
  for (std::size_t index = 0; index < results.size(); ++index) {
    const tools::WorkspaceToolOutcome& result = results[index];
    if (!result.ok || result.name == "present_image" || result.name == "capture_html_preview") continue;
    bool attached = has_image_attachment(result.result);
    auto assets = result.result.find("imageAssets");
    bool listed = assets != result.result.end() && assets->is_array();
    std::optional<std::string> error;
    if (attached && (!listed || assets->empty())) {
      error = tool_image_evidence_error(listed ? "the asset list is empty" : "the tool image was not registered");
    } else if (listed) {
      for (std::size_t i = 0; i < assets->size() && !error; ++i) {
        auto observation =
            tool_image_observation_from_asset((*assets)[i], i, result.tool_call_id, result.name, result.result);
        if (observation) lists[index].push_back(std::move(*observation));
        else error = observation.error().message;
      }
    }
    if (!error) continue;
    lists[index].clear();
    if (first + index < model_facing.size() && model_facing[first + index].is_object()) {
      model_facing[first + index]["imageObservationError"] = *error;
    }
  }
  return lists;
}

void record_tool_results(std::vector<RuntimeTrajectoryItem>& trajectory,
                         const std::vector<tools::WorkspaceToolOutcome>& results) {
  if (results.empty()) return;
  RecordedToolResults recorded;
  recorded.model_facing = model_facing_tool_results(results);
  for (const auto& result : results) {
    std::optional<AiHtmlPreviewObservation> preview;
    if (result.ok && result.name == "capture_html_preview") {
      if (auto observation = capture_evidence_observation(result.tool_call_id, result.result)) preview = *observation;
    }
    recorded.preview_observations.push_back(std::move(preview));
  }
  recorded.image_observations = tool_result_image_observations(results, 0, recorded.model_facing);

  auto* last = trajectory.empty() ? nullptr : std::get_if<WorkspaceToolExchange>(&trajectory.back());
  std::size_t call_count = last ? recorded_tool_calls(last->request).size() : 0;
  if (last && last->results.empty() && last->request_source == kProviderNativeToolCall) {
    recorded.projections = verified_result_projections(recorded.model_facing, recorded_tool_calls(last->request));
  } else {
    recorded.projections.assign(results.size(), std::nullopt);
  }
  if (!last || last->results.size() >= call_count) {
    WorkspaceToolExchange exchange;
    exchange.request = json::Value::object();
    exchange.request["type"] = kRecoveredRequestType;
    trajectory.emplace_back(std::move(exchange));
    last = &std::get<WorkspaceToolExchange>(trajectory.back());
  }
  // The lists stay aligned with the results already recorded.
  last->model_projections.resize(last->results.size());
  last->preview_observations.resize(last->results.size());
  last->image_observations.resize(last->results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    last->results.push_back(std::move(recorded.model_facing[i]));
    last->model_projections.push_back(std::move(recorded.projections[i]));
    last->preview_observations.push_back(std::move(recorded.preview_observations[i]));
    last->image_observations.push_back(std::move(recorded.image_observations[i]));
  }
}

}  // namespace mirel::agent
