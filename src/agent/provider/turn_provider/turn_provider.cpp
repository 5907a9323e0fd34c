#include "agent/provider/turn_provider/turn_provider.h"

#include <cstdlib>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "core/managed_ai/managed_provider_names.h"

namespace mirel::provider {
namespace {

using agent::AiProviderConfig;
using managed_ai::kAccountAuthMode;
using agent_config::AiConfiguredModelConfig;
using agent_config::AiConfiguredProviderConfig;

constexpr std::string_view kUnknownMode = "Unknown provider mode. Check AI settings.";
constexpr std::string_view kApiKeyRequired = "API key is required";
constexpr std::string_view kBaseUrlRequired = "Base URL is required";
constexpr std::string_view kModelRequired = "Model is required";
constexpr std::string_view kDefaultServiceMissing = "Default AI service is not configured on this machine";
constexpr std::string_view kManagedProviderRequired = "Managed AI Provider is required";
constexpr std::string_view kNotAccountProvider =
    "Selected Provider is not configured for Mirel AI account authentication";
constexpr std::string_view kManagedBaseUrlRequired = "Managed AI Provider Base URL is required";

constexpr std::uint64_t kDefaultContextTokenLimit = 128000;
constexpr std::uint32_t kDefaultMaxOutputTokens = 4096;

// A variable of the default AI service: its value as it stands, or the
// not-configured error when it is unset or not UTF-8.
Result<std::string> default_service_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || validate_utf8(value)) return fail(std::string(kDefaultServiceMissing));
  return std::string(value);
}

std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::uint64_t context_token_limit(const AiProviderConfig& config, const AiConfiguredModelConfig* model) {
  if (model == nullptr) return kDefaultContextTokenLimit;
  std::optional<std::uint64_t> limit = model->context_token_limit;
  bool max_mode = config.reasoning_effort &&
                  equals_ignore_ascii_case(trim_unicode_whitespace(*config.reasoning_effort), "max");
  if (max_mode && model->context_token_limit_for_max_mode) limit = model->context_token_limit_for_max_mode;
  return limit.value_or(0) == 0 ? kDefaultContextTokenLimit : *limit;
}

Status resolve_endpoint_and_key(const AiProviderConfig& config, managed_ai::ManagedAiCredentialState& state,
                                ResolvedProviderConfig& resolved) {
  const std::string& mode = config.mode;
  if (mode == "local" || mode == "user_key") {
    if (mode == "local") {
      resolved.api_key = trimmed_or_absent(config.api_key);
    } else {
      MIREL_TRY_ASSIGN(resolved.api_key, require_non_blank_text(config.api_key, kApiKeyRequired));
    }
    MIREL_TRY(ensure_api_key_allowed(resolved.api_key));
    MIREL_TRY_ASSIGN(resolved.base_url, require_non_blank_text(config.base_url, kBaseUrlRequired));
    MIREL_TRY_ASSIGN(resolved.model, require_non_blank_text(config.model, kModelRequired));
    return {};
  }
  if (mode == "default") {
    MIREL_TRY_ASSIGN(resolved.base_url, default_service_variable(kDefaultAiBaseUrlVariable));
    MIREL_TRY_ASSIGN(resolved.model, default_service_variable(kDefaultAiModelVariable));
    MIREL_TRY_ASSIGN(resolved.api_key, default_service_variable(kDefaultAiApiKeyVariable));
    return ensure_api_key_allowed(resolved.api_key);
  }
  if (mode == "account") {
    MIREL_TRY_ASSIGN(auto provider, managed_account_provider(config));
    MIREL_TRY_ASSIGN(std::string configured_url,
                     require_non_blank_text(provider.base_url, kManagedBaseUrlRequired));
    MIREL_TRY_ASSIGN(auto credential, managed_ai::require_managed_ai_gateway(state, configured_url));
    resolved.base_url = credential.gateway_base_url;
    resolved.api_key = std::string(kAccountCredentialMarker);
    MIREL_TRY_ASSIGN(resolved.model, require_non_blank_text(config.model, kModelRequired));
    return {};
  }
  return fail(std::string(kUnknownMode));
}

}  // namespace

const AiConfiguredProviderConfig* selected_provider_config(const AiProviderConfig& config) {
  if (config.providers.empty()) return nullptr;
  if (config.selected_provider_id) {
    for (const AiConfiguredProviderConfig& provider : config.providers) {
      if (provider.id == config.selected_provider_id) return &provider;
    }
  }
  return &config.providers.front();
}

const AiConfiguredModelConfig* selected_model_config(const AiProviderConfig& config) {
  const AiConfiguredProviderConfig* provider = selected_provider_config(config);
  if (provider == nullptr || provider->models.empty()) return nullptr;
  if (config.selected_model_id) {
    for (const AiConfiguredModelConfig& model : provider->models) {
      if (model.id == config.selected_model_id) return &model;
    }
  }
  return &provider->models.front();
}

ApiKind selected_provider_api_kind(const AiProviderConfig& config) {
  const AiConfiguredProviderConfig* provider = selected_provider_config(config);
  if (provider == nullptr || !provider->type) return ApiKind::OpenAiChat;
  const std::string& type = *provider->type;
  if (type == "anthropic") return ApiKind::AnthropicMessages;
  if (type == "openai-responses" || type == "openai-response") return ApiKind::OpenAiResponses;
  return ApiKind::OpenAiChat;
}

Result<AiConfiguredProviderConfig> managed_account_provider(const AiProviderConfig& config) {
  const AiConfiguredProviderConfig* provider = selected_provider_config(config);
  if (provider == nullptr) return fail(std::string(kManagedProviderRequired));
  if (provider->managed != true || provider->auth_mode != kAccountAuthMode) {
    return fail(std::string(kNotAccountProvider));
  }
  return *provider;
}

std::string_view default_ai_service_missing_error() { return kDefaultServiceMissing; }

bool api_key_requires_upgrade(std::string_view key) { return managed_ai::is_managed_credential_tag(key); }

Status ensure_api_key_allowed(const std::optional<std::string>& key) {
  if (!key) return {};
  return managed_ai::managed_credential_tag_error(*key);
}

Result<ResolvedProviderConfig> resolve_turn_provider_config(const AiProviderConfig& config,
                                                            managed_ai::ManagedAiCredentialState& state) {
  ResolvedProviderConfig resolved;
  const AiConfiguredProviderConfig* provider = selected_provider_config(config);
  const AiConfiguredModelConfig* model = selected_model_config(config);
  resolved.web_search = provider != nullptr && provider->web_search.value_or(false);
  // The broker record is carried as received; its settings are checked where
  // the broker client is set up.
  resolved.web_search_broker = config.web_search_broker;
  if (provider != nullptr) resolved.provider_id = provider->id;
  if (model != nullptr) {
    resolved.model_id = model->id;
    resolved.thinking = model->thinking.value_or(true);
    resolved.supports_images = model->supports_images.value_or(false);
    resolved.supports_image_generation = model->supports_image_generation.value_or(false);
    if (model->max_output_tokens.value_or(0) != 0) resolved.max_output_tokens = *model->max_output_tokens;
  }
  resolved.context_token_limit = context_token_limit(config, model);
  if (auto effort = trimmed_or_absent(config.reasoning_effort)) resolved.reasoning_effort = std::move(*effort);
  resolved.api_kind = selected_provider_api_kind(config);
  MIREL_TRY(resolve_endpoint_and_key(config, state, resolved));
  return resolved;
}

Result<ResolvedProviderConfig> resolve_turn_provider_config(const AiProviderConfig& config) {
  return resolve_turn_provider_config(config, *managed_ai::ManagedAiCredentialState::shared());
}

managed_ai::ManagedPreflightConfig managed_preflight_config(const AiProviderConfig& config) {
  managed_ai::ManagedPreflightConfig preflight{config.mode, std::nullopt};
  if (const AiConfiguredProviderConfig* provider = selected_provider_config(config)) {
    preflight.provider = managed_ai::ManagedPreflightProvider{provider->id, provider->base_url,
                                                              provider->managed.value_or(false), provider->auth_mode};
  }
  return preflight;
}

managed_ai::ManagedPreflightRequest managed_preflight_request(const AiProviderConfig& config,
                                                              std::optional<std::string> session_id,
                                                              std::optional<std::string> message_id) {
  managed_ai::ManagedPreflightRequest request;
  request.main = managed_preflight_config(config);
  if (config.subagent_config && config.subagent_config->config) {
    request.subagent = managed_preflight_config(*config.subagent_config->config);
  }
  request.session_id = std::move(session_id);
  request.message_id = std::move(message_id);
  return request;
}

}  // namespace mirel::provider
