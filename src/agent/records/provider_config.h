#pragma once
// The provider configuration that travels with every agent request and with the
// provider test commands, and the web search broker settings inside it. Strings are
// taken exactly as received; provider resolution and the broker set-up check them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"

#include "base/result.h"
#include "core/agent_config/configured_models.h"
#include "core/json/record.h"

namespace mirel::agent {

struct AiWebSearchBrokerConfig {
  std::optional<bool> enabled;
  std::optional<std::string> base_url;
  std::optional<std::string> token;
  std::optional<std::string> fallback_mode;
  std::optional<std::string> disabled_reason;
  std::optional<std::string> account_username;
  std::optional<std::string> account_device_id;
  std::optional<std::string> account_device_trust_token;
  friend bool operator==(const AiWebSearchBrokerConfig&, const AiWebSearchBrokerConfig&) = default;
};

MIREL_RECORD(AiWebSearchBrokerConfig, "AiWebSearchBrokerConfig",
             field(&AiWebSearchBrokerConfig::enabled, "enabled", optional),
             field(&AiWebSearchBrokerConfig::base_url, "baseUrl", optional),
             field(&AiWebSearchBrokerConfig::token, "token", optional),
             field(&AiWebSearchBrokerConfig::fallback_mode, "fallbackMode", optional),
             field(&AiWebSearchBrokerConfig::disabled_reason, "disabledReason", optional),
             field(&AiWebSearchBrokerConfig::account_username, "accountUsername", optional),
             field(&AiWebSearchBrokerConfig::account_device_id, "accountDeviceId", optional),
             field(&AiWebSearchBrokerConfig::account_device_trust_token, "accountDeviceTrustToken", optional));

struct AiProviderConfig;

// The nested configuration under `subagentConfig`, held through an owning pointer
// because the record contains itself. Reading it counts nesting so that a value
// built in memory cannot recurse without bound.
struct NestedProviderConfig {
  std::shared_ptr<const AiProviderConfig> config;
};
Result<NestedProviderConfig> mirel_json_decode(const mirel::json::Value& value, const NestedProviderConfig*);
mirel::json::Value mirel_json_encode(const NestedProviderConfig& nested);

struct AiProviderConfig {
  std::string mode;  // "account", "default", "local" or "user_key"
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> file_access_mode;
  std::optional<std::string> selected_provider_id;
  std::optional<std::string> selected_model_id;
  std::optional<AiWebSearchBrokerConfig> web_search_broker;
  std::optional<NestedProviderConfig> subagent_config;
  std::vector<agent_config::AiConfiguredProviderConfig> providers;
};

MIREL_RECORD(AiProviderConfig, "AiProviderConfig",
             field(&AiProviderConfig::mode, "mode", required),
             field(&AiProviderConfig::base_url, "baseUrl", optional),
             field(&AiProviderConfig::api_key, "apiKey", optional),
             field(&AiProviderConfig::model, "model", optional),
             field(&AiProviderConfig::reasoning_effort, "reasoningEffort", optional),
             field(&AiProviderConfig::file_access_mode, "fileAccessMode", optional),
             field(&AiProviderConfig::selected_provider_id, "selectedProviderId", optional),
             field(&AiProviderConfig::selected_model_id, "selectedModelId", optional),
             field(&AiProviderConfig::web_search_broker, "webSearchBroker", optional),
             field(&AiProviderConfig::subagent_config, "subagentConfig", optional),
             field(&AiProviderConfig::providers, "providers", with_default));

}  // namespace mirel::agent
