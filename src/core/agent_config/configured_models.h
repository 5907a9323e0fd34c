#pragma once
// The configured providers and models of the models configuration, as the back
// end reads them from the document's `providers` array and from agent requests.
// Read only: the document itself is written as a whole text. A missing `models` key is an
// empty list, but the array form must give all eight fields.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent_config {

struct AiConfiguredModelConfig {
  std::optional<std::string> id;
  std::optional<std::string> api_model;
  std::optional<bool> thinking;
  std::optional<std::string> thinking_level;
  std::optional<std::uint64_t> context_token_limit;
  std::optional<std::uint64_t> context_token_limit_for_max_mode;
  std::optional<std::uint32_t> max_output_tokens;
  std::optional<bool> supports_images;
  std::optional<bool> supports_image_generation;
};

struct AiConfiguredProviderConfig {
  std::optional<std::string> id;
  std::optional<std::string> type;
  std::optional<std::string> base_url;
  std::optional<std::string> auth;
  std::optional<bool> managed;
  std::optional<std::string> auth_mode;
  std::optional<bool> web_search;
  std::vector<AiConfiguredModelConfig> models;
};

using namespace json::record_dsl;

MIREL_RECORD(AiConfiguredModelConfig, "AiConfiguredModelConfig",
             field(&AiConfiguredModelConfig::id, "id", optional),
             field(&AiConfiguredModelConfig::api_model, "apiModel", optional),
             field(&AiConfiguredModelConfig::thinking, "thinking", optional),
             field(&AiConfiguredModelConfig::thinking_level, "thinkingLevel", optional),
             field(&AiConfiguredModelConfig::context_token_limit, "contextTokenLimit", optional),
             field(&AiConfiguredModelConfig::context_token_limit_for_max_mode, "contextTokenLimitForMaxMode", optional),
             field(&AiConfiguredModelConfig::max_output_tokens, "maxOutputTokens", optional),
             field(&AiConfiguredModelConfig::supports_images, "supportsImages", optional),
             field(&AiConfiguredModelConfig::supports_image_generation, "supportsImageGeneration", optional));

MIREL_RECORD(AiConfiguredProviderConfig, "AiConfiguredProviderConfig",
             field(&AiConfiguredProviderConfig::id, "id", optional),
             field(&AiConfiguredProviderConfig::type, "type", optional),
             field(&AiConfiguredProviderConfig::base_url, "baseUrl", optional),
             field(&AiConfiguredProviderConfig::auth, "auth", optional),
             field(&AiConfiguredProviderConfig::managed, "managed", optional),
             field(&AiConfiguredProviderConfig::auth_mode, "authMode", optional),
             field(&AiConfiguredProviderConfig::web_search, "webSearch", optional),
             field(&AiConfiguredProviderConfig::models, "models", with_default | positional_required));

// The records of a JSON array, or the error of the first element that fails.
Result<std::vector<AiConfiguredProviderConfig>> configured_providers_from_json_array(const json::Value& array);
Result<std::vector<AiConfiguredModelConfig>> configured_models_from_json_array(const json::Value& array);

}  // namespace mirel::agent_config
