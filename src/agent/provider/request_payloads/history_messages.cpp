#include "agent/provider/request_payloads/history_messages.h"

#include <type_traits>
#include <variant>

#include "base/utf.h"
#include "agent/provider/request_payloads/user_content.h"
#include "agent/runtime/frozen_tool_result_projection.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using agent::AiConversationHistoryMessage;
using agent::AiRuntimeHistoryEntry;
using agent::WorkspaceToolCall;
using ::mirel::trim_unicode_whitespace;

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string compact(const json& value) { return ::mirel::json::write_compact(value); }

// The stored projection of a result entry, when one is present (a present null counts).
std::optional<json> stored_projection(const AiRuntimeHistoryEntry::WorkspaceToolResult& entry) {
  if (!entry.model_projection.present) return std::nullopt;
  return entry.model_projection.value;
}

// The model-visible text of a stored tool result.
std::string tool_result_text(const AiRuntimeHistoryEntry::WorkspaceToolResult& entry) {
  auto text = agent::read_frozen_tool_result_projection(entry.output, stored_projection(entry), entry.tool_call_id);
  if (text.ok()) return std::move(*text);
  return "[invalid stored projection: " + text.error().message + "]";
}

json role_message(const char* role, json content) { return {{"role", role}, {"content", std::move(content)}}; }

WorkspaceToolCall single_call(const std::string& id, const char* name, json arguments) {
  return WorkspaceToolCall{id, name, std::move(arguments)};
}

// The calls that a request-like entry replays, and its assistant text.
struct Replay {
  std::vector<WorkspaceToolCall> calls;
  const std::optional<std::string>* assistant_content = nullptr;
};

std::optional<Replay> request_replay(const AiRuntimeHistoryEntry& entry) {
  return std::visit(
      Overloaded{
          [](const AiRuntimeHistoryEntry::WorkspaceToolRequest& e) -> std::optional<Replay> {
            return Replay{workspace_request_tool_calls(e), &e.assistant_content};
          },
          [](const AiRuntimeHistoryEntry::SubagentRequest& e) -> std::optional<Replay> {
            return Replay{{single_call(e.tool_call_id, "delegate_subagents", e.arguments)}, &e.assistant_content};
          },
          [](const AiRuntimeHistoryEntry::UserChoiceRequest& e) -> std::optional<Replay> {
            return Replay{{single_call(e.request.tool_call_id, "request_user_choice",
                                       user_choice_call_arguments(e.request))},
                          &e.assistant_content};
          },
          [](const auto&) -> std::optional<Replay> { return std::nullopt; },
      },
      entry);
}

// A tool result entry: its call id and the text that answers the call.
struct ResultReplay {
  std::string call_id;
  std::string plain_text;    // Responses and chat completions
  std::string compact_text;  // Anthropic
};

std::optional<ResultReplay> result_replay(const AiRuntimeHistoryEntry& entry) {
  return std::visit(
      Overloaded{
          [](const AiRuntimeHistoryEntry::WorkspaceToolResult& e) -> std::optional<ResultReplay> {
            std::string text = tool_result_text(e);
            return ResultReplay{e.tool_call_id, text, text};
          },
          [](const AiRuntimeHistoryEntry::SubagentResult& e) -> std::optional<ResultReplay> {
            return ResultReplay{e.tool_call_id, json_value_to_plain_string(e.output), compact(e.output)};
          },
          [](const AiRuntimeHistoryEntry::UserChoiceResult& e) -> std::optional<ResultReplay> {
            return ResultReplay{e.result.tool_call_id, json_value_to_plain_string(e.output), compact(e.output)};
          },
          [](const auto&) -> std::optional<ResultReplay> { return std::nullopt; },
      },
      entry);
}

// A runtime note sent as a plain message: its role and text.
std::optional<std::pair<const char*, std::string>> note_replay(const AiRuntimeHistoryEntry& entry) {
  using Note = std::optional<std::pair<const char*, std::string>>;
  return std::visit(Overloaded{
                        [](const AiRuntimeHistoryEntry::AssistantCheckpoint& e) -> Note {
                          return std::pair{"assistant", e.content};
                        },
                        [](const AiRuntimeHistoryEntry::RuntimeInstruction& e) -> Note {
                          return std::pair{"user", e.content};
                        },
                        [](const AiRuntimeHistoryEntry::UserGuidance& e) -> Note {
                          return std::pair{"user", e.content};
                        },
                        [](const auto&) -> Note { return std::nullopt; },
                    },
                    entry);
}

}  // namespace

std::string json_value_to_plain_string(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return compact(value);
}

std::vector<WorkspaceToolCall> workspace_request_tool_calls(const AiRuntimeHistoryEntry::WorkspaceToolRequest& entry) {
  std::vector<WorkspaceToolCall> calls;
  if (entry.tool_calls && !entry.tool_calls->empty()) {
    for (std::size_t i = 0; i < entry.tool_calls->size(); ++i) {
      WorkspaceToolCall call = (*entry.tool_calls)[i];
      if (!call.id || is_blank(*call.id)) {
        call.id = i == 0 ? entry.tool_call_id : entry.tool_call_id + "_" + std::to_string(i);
      }
      calls.push_back(std::move(call));
    }
    return calls;
  }
  if (entry.tool_name) calls.push_back(WorkspaceToolCall{entry.tool_call_id, *entry.tool_name, entry.arguments});
  return calls;
}

json user_choice_call_arguments(const agent::UserChoiceRequest& request) {
  return {{"question", request.question},
          {"options", ::mirel::json::encode(request.options)},
          {"recommendedOptionId", request.recommended_option_id}};
}

std::optional<json> responses_function_call_input_item(const WorkspaceToolCall& call) {
  if (!call.id) return std::nullopt;
  return json{{"type", "function_call"},
              {"call_id", *call.id},
              {"name", call.name},
              {"arguments", json_value_to_plain_string(call.arguments)}};
}

std::vector<json> responses_input_items(const AiConversationHistoryMessage& message) {
  std::vector<json> items;
  if (!message.runtime) return items;
  const AiRuntimeHistoryEntry& entry = *message.runtime;
  if (auto replay = request_replay(entry)) {
    if (replay->calls.empty()) return items;
    if (*replay->assistant_content) items.push_back(role_message("assistant", **replay->assistant_content));
    for (const auto& call : replay->calls) {
      if (auto item = responses_function_call_input_item(call)) items.push_back(std::move(*item));
    }
  } else if (auto result = result_replay(entry)) {
    items.push_back({{"type", "function_call_output"}, {"call_id", result->call_id}, {"output", result->plain_text}});
  } else if (auto note = note_replay(entry)) {
    items.push_back(role_message(note->first, note->second));
  }
  return items;
}

std::vector<json> responses_items_for_message(const AiConversationHistoryMessage& message, bool tools_on) {
  if (tools_on) {
    auto items = responses_input_items(message);
    if (!items.empty()) return items;
  }
  if (message.role == "assistant" && !is_blank(message.content)) {
    return {role_message("assistant", message.content)};
  }
  if (message.role == "user" && (!is_blank(message.content) || !message.images.empty())) {
    return {role_message("user", responses_user_content(message.content, message.images))};
  }
  return {};
}

std::optional<json> anthropic_tool_use_block(const WorkspaceToolCall& call) {
  if (!call.id) return std::nullopt;
  return json{{"type", "tool_use"}, {"id", *call.id}, {"name", call.name}, {"input", call.arguments}};
}

json anthropic_assistant_content(const std::vector<WorkspaceToolCall>& calls, const std::optional<std::string>& text) {
  json blocks = json::array();
  if (text && !text->empty()) blocks.push_back({{"type", "text"}, {"text", *text}});
  for (const auto& call : calls) {
    if (auto block = anthropic_tool_use_block(call)) blocks.push_back(std::move(*block));
  }
  return blocks;
}

std::optional<json> anthropic_messages_from_history(const AiConversationHistoryMessage& message) {
  if (!message.runtime) return std::nullopt;
  const AiRuntimeHistoryEntry& entry = *message.runtime;
  if (auto replay = request_replay(entry)) {
    if (replay->calls.empty()) return std::nullopt;
    return role_message("assistant", anthropic_assistant_content(replay->calls, *replay->assistant_content));
  }
  if (auto result = result_replay(entry)) {
    json block = {{"type", "tool_result"}, {"tool_use_id", result->call_id}, {"content", result->compact_text}};
    return role_message("user", json::array({std::move(block)}));
  }
  if (auto note = note_replay(entry)) return role_message(note->first, note->second);
  return std::nullopt;
}

std::optional<json> anthropic_history_message(const AiConversationHistoryMessage& message, bool native_tools) {
  if (native_tools) {
    if (auto replay = anthropic_messages_from_history(message)) return replay;
  }
  if (message.role == "assistant" && !is_blank(message.content)) return role_message("assistant", message.content);
  if (message.role == "user" && (!is_blank(message.content) || !message.images.empty())) {
    return role_message("user", anthropic_user_content_blocks(message.content, message.images));
  }
  return std::nullopt;
}

bool is_anthropic_tool_result_message(const json& message) {
  if (!message.is_object()) return false;
  auto role = message.find("role");
  auto content = message.find("content");
  if (role == message.end() || *role != "user" || content == message.end() || !content->is_array() ||
      content->empty()) {
    return false;
  }
  for (const auto& block : *content) {
    if (!block.is_object()) return false;
    auto type = block.find("type");
    if (type == block.end() || *type != "tool_result") return false;
  }
  return true;
}

std::optional<json> chat_messages_from_history(const AiConversationHistoryMessage& message, bool tools_on) {
  if (tools_on && message.runtime) {
    const AiRuntimeHistoryEntry& entry = *message.runtime;
    if (auto replay = request_replay(entry); replay && !replay->calls.empty()) {
      json tool_calls = json::array();
      for (const auto& call : replay->calls) {
        if (!call.id) continue;
        tool_calls.push_back({{"id", *call.id},
                              {"type", "function"},
                              {"function", {{"name", call.name},
                                            {"arguments", json_value_to_plain_string(call.arguments)}}}});
      }
      json content = *replay->assistant_content ? json(**replay->assistant_content) : json();
      json out = role_message("assistant", std::move(content));
      out["tool_calls"] = std::move(tool_calls);
      return out;
    }
    if (auto result = result_replay(entry)) {
      return json{{"role", "tool"}, {"tool_call_id", result->call_id}, {"content", result->plain_text}};
    }
    if (auto note = note_replay(entry)) return role_message(note->first, note->second);
  }
  if (message.role == "assistant" && !is_blank(message.content)) return role_message("assistant", message.content);
  if (message.role == "user" && (!is_blank(message.content) || !message.images.empty())) {
    return role_message("user", chat_user_content(message.content, message.images));
  }
  return std::nullopt;
}

}  // namespace mirel::provider
