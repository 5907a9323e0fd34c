#pragma once
// The JSON body of one streamed model request in the provider's API style:
// the conversation ending with the user turn, then the tools and tool choice.
// Objects serialise with sorted keys, so equal inputs give equal bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/request_payloads/tool_descriptions.h"
#include "agent/provider/request_payloads/tools_payload.h"
#include "agent/records/history_message.h"
#include "agent/records/images.h"

namespace mirel::provider {

// The conversation part shared by the three body builders.
struct RequestConversation {
  std::string_view user_text;
  std::span<const agent::AiImageAttachment> images;
  std::span<const agent::AiConversationHistoryMessage> history;
  std::string_view editor_context;
  std::string_view system_prompt;
  bool english = false;
  bool provider_web_search = false;
  bool tools_on = false;  // native tools: history replays its runtime entries
};

mirel::json::Value build_chat_request_body(std::string_view model, std::string_view reasoning_effort,
                                       const RequestConversation& conversation);
mirel::json::Value build_responses_request_body(std::string_view model, std::string_view reasoning_effort,
                                            const RequestConversation& conversation);
mirel::json::Value build_anthropic_request_body(std::string_view model, std::string_view effort,
                                            std::uint32_t max_tokens, bool thinking,
                                            const RequestConversation& conversation);

enum class WorkspaceToolScope { Workspace, MirelKnowledgeOnly };
// The name written in diagnostic text: "Workspace" or "MirelKnowledgeOnly".
std::string_view workspace_tool_scope_name(WorkspaceToolScope scope);

// What the provider of the turn contributes to the body.
struct RequestProvider {
  ApiKind api = ApiKind::OpenAiChat;
  std::string_view model;
  std::string_view reasoning_effort;
  std::uint32_t max_output_tokens = 0;
  bool thinking = false;
  bool supports_images = false;
};

struct RequestTools {
  std::optional<ToolChoiceMode> mode;  // none: no tools at all
  std::optional<WorkspaceToolScope> scope;
  bool writes_allowed = false;
  bool web_search_allowed = false;
  bool subagents_allowed = false;
  bool knowledge_configured = false;
  std::span<const PluginToolOffer> plugin_tools;
  bool allow_provider_image_generation = false;
  bool user_choice_allowed = false;
};

// The whole body: the kind's builder, the trailing empty user turn trimmed,
// then catalogue tools, plugin tools, the ask-the-user tool and the provider's
// image generation tool with their tool choice.
mirel::json::Value build_provider_request_body(const RequestProvider& provider, const RequestConversation& conversation,
                                           const RequestTools& tools);

}  // namespace mirel::provider
