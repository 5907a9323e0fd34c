#pragma once
// The provider API style of a request and its three spellings: camelCase in
// capability caches and log lines, snake_case in request code and previews,
// PascalCase in the safety reviewer's log lines.

#include <cstdint>
#include <string_view>

namespace mirel::provider {

enum class ApiKind : std::uint8_t { OpenAiChat = 0, OpenAiResponses = 1, AnthropicMessages = 2 };

constexpr std::string_view api_kind_name(ApiKind kind) {
  switch (kind) {
    case ApiKind::OpenAiChat: return "openaiChat";
    case ApiKind::OpenAiResponses: return "openaiResponses";
    case ApiKind::AnthropicMessages: return "anthropicMessages";
  }
  return "openaiChat";
}

constexpr std::string_view api_kind_snake_name(ApiKind kind) {
  switch (kind) {
    case ApiKind::OpenAiChat: return "openai_chat";
    case ApiKind::OpenAiResponses: return "openai_responses";
    case ApiKind::AnthropicMessages: return "anthropic_messages";
  }
  return "openai_chat";
}

constexpr std::string_view api_kind_pascal_name(ApiKind kind) {
  switch (kind) {
    case ApiKind::OpenAiChat: return "OpenAiChat";
    case ApiKind::OpenAiResponses: return "OpenAiResponses";
    case ApiKind::AnthropicMessages: return "AnthropicMessages";
  }
  return "OpenAiChat";
}

}  // namespace mirel::provider
