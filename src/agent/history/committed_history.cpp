#include "agent/history/committed_history.h"

#include <cstdint>
#include <variant>

#include <cctype>
#include <type_traits>

namespace mirel::agent {
namespace {

std::string runtime_identity(const AiRuntimeHistoryEntry& entry) {
  using E = AiRuntimeHistoryEntry;
  return std::visit(
      [](const auto& variant) -> std::string {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, E::WorkspaceToolRequest>) return "runtime:workspaceToolRequest:" + variant.tool_call_id;
        else if constexpr (std::is_same_v<T, E::WorkspaceToolResult>) return "runtime:workspaceToolResult:" + variant.tool_call_id;
        else if constexpr (std::is_same_v<T, E::SubagentRequest>) return "runtime:subagentRequest:" + variant.tool_call_id;
        else if constexpr (std::is_same_v<T, E::SubagentResult>) return "runtime:subagentResult:" + variant.tool_call_id;
        else if constexpr (std::is_same_v<T, E::UserChoiceRequest>) return "runtime:userChoiceRequest:" + variant.request.tool_call_id;
        else if constexpr (std::is_same_v<T, E::UserChoiceResult>) return "runtime:userChoiceResult:" + variant.result.tool_call_id;
        else if constexpr (std::is_same_v<T, E::AssistantCheckpoint>) return "runtime:assistantCheckpoint:" + variant.checkpoint_id;
        else if constexpr (std::is_same_v<T, E::RuntimeInstruction>) return "runtime:runtimeInstruction:" + variant.instruction_id;
        else return "runtime:userGuidance:" + variant.guidance_id;
      },
      static_cast<const E::variant&>(entry));
}

bool is_blank(const std::string& text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return false;
  }
  return true;
}

}  // namespace

std::uint64_t history_content_hash(std::string_view content) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char byte : content) hash = hash * 1099511628211ULL + byte;
  return hash;
}

std::string history_entry_identity(const AiConversationHistoryMessage& message) {
  if (message.entry_id && !is_blank(*message.entry_id)) return "id:" + *message.entry_id;
  if (message.runtime) return runtime_identity(*message.runtime);
  return "content:" + message.role + ":" + std::to_string(message.content.size()) + ":" +
         std::to_string(history_content_hash(message.content));
}

std::vector<std::pair<std::string, std::string>> requested_call_identities(const AiConversationHistoryMessage& message) {
  std::vector<std::pair<std::string, std::string>> calls;
  if (!message.runtime) return calls;
  const auto* request = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolRequest>(&*message.runtime);
  if (!request) return calls;
  if (request->tool_calls && !request->tool_calls->empty()) {
    for (const auto& call : *request->tool_calls) calls.emplace_back(call.id.value_or(""), call.name);
  } else {
    calls.emplace_back(request->tool_call_id, request->tool_name.value_or(""));
  }
  return calls;
}

AiConversationHistoryMessage context_checkpoint_message(const std::string& summary, const std::string& identity,
                                                        const std::optional<std::string>& entry_id) {
  AiConversationHistoryMessage message;
  message.role = "user";
  message.content =
      "[mirel_ai context checkpoint]\nThe complete original conversation remains preserved in session storage. "
      "The provider-visible older prefix was replaced by this structured checkpoint; continue from it together "
      "with the retained recent messages.\n\n" +
      summary;
  message.entry_id = "context-summary:" + (entry_id ? *entry_id : identity);
  return message;
}

}  // namespace mirel::agent
