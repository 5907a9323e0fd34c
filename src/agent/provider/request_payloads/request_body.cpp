#include "agent/provider/request_payloads/request_body.h"

#include <string>

#include "agent/provider/request_payloads/history_messages.h"
#include "base/utf.h"
#include "agent/provider/request_payloads/user_content.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using ::mirel::trim_unicode_whitespace;

std::string turn_text(const RequestConversation& conversation) {
  return user_turn_text(conversation.english, conversation.editor_context, conversation.user_text);
}

std::string anthropic_effort(std::string_view effort) {
  if (effort == "xhigh") return "max";
  if (effort == "minimal") return "low";
  return std::string(effort);
}

bool is_glm_model(std::string_view model) {
  std::string lowered(trim_unicode_whitespace(model));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.starts_with("glm-") || lowered.find("/glm-") != std::string::npos;
}

}  // namespace

std::string_view workspace_tool_scope_name(WorkspaceToolScope scope) {
  return scope == WorkspaceToolScope::Workspace ? "Workspace" : "MirelKnowledgeOnly";
}

json build_chat_request_body(std::string_view model, std::string_view reasoning_effort,
                             const RequestConversation& conversation) {
  json messages = json::array({{{"role", "system"}, {"content", conversation.system_prompt}}});
  for (const auto& message : conversation.history) {
    if (auto converted = chat_messages_from_history(message, conversation.tools_on)) {
      messages.push_back(std::move(*converted));
    }
  }
  messages.push_back({{"role", "user"}, {"content", chat_user_content(turn_text(conversation), conversation.images)}});
  json body = {{"messages", std::move(messages)},
               {"model", model},
               {"reasoning_effort", reasoning_effort},
               {"stream", true}};
  if (conversation.provider_web_search) body["web_search_options"] = json::object();
  return body;
}

json build_responses_request_body(std::string_view model, std::string_view reasoning_effort,
                                  const RequestConversation& conversation) {
  json input = json::array();
  for (const auto& message : conversation.history) {
    for (auto& item : responses_items_for_message(message, conversation.tools_on)) input.push_back(std::move(item));
  }
  input.push_back({{"role", "user"}, {"content", responses_user_content(turn_text(conversation), conversation.images)}});
  json body = {{"model", model},
               {"instructions", conversation.system_prompt},
               {"input", std::move(input)},
               {"reasoning", {{"effort", reasoning_effort}}},
               {"stream", true}};
  if (conversation.provider_web_search) body["tools"] = json::array({{{"type", "web_search"}}});
  return body;
}

json build_anthropic_request_body(std::string_view model, std::string_view effort, std::uint32_t max_tokens,
                                  bool thinking, const RequestConversation& conversation) {
  json messages = json::array();
  for (const auto& message : conversation.history) {
    auto converted = anthropic_history_message(message, conversation.tools_on);
    if (!converted) continue;
    // Consecutive tool results go back to the provider as one user message.
    if (is_anthropic_tool_result_message(*converted) && !messages.empty() &&
        is_anthropic_tool_result_message(messages.back())) {
      for (auto& block : (*converted)["content"]) messages.back()["content"].push_back(std::move(block));
      continue;
    }
    messages.push_back(std::move(*converted));
  }
  messages.push_back(
      {{"role", "user"}, {"content", anthropic_user_content_blocks(turn_text(conversation), conversation.images)}});
  json body = {{"model", model},
               {"max_tokens", max_tokens},
               {"system", conversation.system_prompt},
               {"messages", std::move(messages)},
               {"stream", true}};
  if (thinking) {
    std::string sent_effort = anthropic_effort(effort);
    if (is_glm_model(model)) {
      body["thinking"] = {{"type", "enabled"}};
      body["reasoning_effort"] = sent_effort;
    } else {
      body["thinking"] = {{"type", "adaptive"}};
      body["output_config"] = {{"effort", sent_effort}};
    }
  }
  if (conversation.provider_web_search) {
    body["tools"] = json::array({{{"type", "web_search_20250305"}, {"name", "web_search"}}});
  }
  return body;
}

json build_provider_request_body(const RequestProvider& provider, const RequestConversation& input,
                                 const RequestTools& tools) {
  RequestConversation conversation = input;
  conversation.tools_on = tools.mode.has_value();
  json body;
  const char* list_key = "messages";
  std::size_t min_length = 2;
  switch (provider.api) {
    case ApiKind::OpenAiChat:
      body = build_chat_request_body(provider.model, provider.reasoning_effort, conversation);
      min_length = 3;  // the system message, some history, the user turn
      break;
    case ApiKind::OpenAiResponses:
      body = build_responses_request_body(provider.model, provider.reasoning_effort, conversation);
      list_key = "input";
      break;
    case ApiKind::AnthropicMessages:
      body = build_anthropic_request_body(provider.model, provider.reasoning_effort, provider.max_output_tokens,
                                          provider.thinking, conversation);
      break;
  }

  // A round without anything new to say continues from the history alone.
  if (trim_unicode_whitespace(conversation.user_text).empty() &&
      trim_unicode_whitespace(conversation.editor_context).empty() && !conversation.history.empty() &&
      conversation.images.empty() && body[list_key].size() >= min_length) {
    body[list_key].erase(body[list_key].size() - 1);
  }

  const bool knowledge_only = tools.scope == WorkspaceToolScope::MirelKnowledgeOnly;
  if (tools.mode) {
    const ToolChoiceMode mode = *tools.mode;
    if (tools.scope) {
      build_tools_payload(body, provider.api, mode,
                          {.knowledge_only = knowledge_only,
                           .writes_allowed = tools.writes_allowed,
                           .web_search_allowed = tools.web_search_allowed,
                           .supports_images = provider.supports_images,
                           .subagents_allowed = tools.subagents_allowed,
                           .knowledge_configured = tools.knowledge_configured});
      if (knowledge_only) return body;
    }
    append_plugin_tools(body, provider.api, tools.writes_allowed, tools.plugin_tools);
    if (!tools.scope && !tools.plugin_tools.empty()) set_tool_choice(body, provider.api, mode, false);
    if (tools.user_choice_allowed) {
      append_tool_entry(body, request_user_choice_tool_entry(provider.api));
      set_tool_choice(body, provider.api, mode, true);
    }
  }
  if (tools.allow_provider_image_generation && !knowledge_only) image_generation_tool_entry(body);
  return body;
}

}  // namespace mirel::provider
