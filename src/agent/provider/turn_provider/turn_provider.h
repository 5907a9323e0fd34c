#pragma once
// Turns the provider configuration of a turn into the settings requests are
// sent with: where they go, the model, the credential, the limits and the
// capability flags of the selected model. The configuration's `mode` decides
// where endpoint and credential come from: the configuration itself ("local",
// "user_key"), the machine's default AI service ("default", the environment
// variables below, read at every call), or the managed gateway of the signed-in
// account ("account").

#include <string_view>

#include "agent/provider/turn_provider/resolved_provider.h"
#include "agent/provider/request_payloads/api_kind.h"
#include "agent/records/provider_config.h"
#include "base/result.h"
#include "core/agent_config/configured_models.h"
#include "core/managed_ai/managed_credentials.h"
#include "core/managed_ai/managed_route_logs.h"

namespace mirel::provider {

inline constexpr std::string_view kDefaultAiBaseUrlVariable = "MIREL_AI_BASE_URL";
inline constexpr std::string_view kDefaultAiModelVariable = "MIREL_AI_MODEL";
inline constexpr std::string_view kDefaultAiApiKeyVariable = "MIREL_AI_API_KEY";

// The entry of `providers` whose `id` equals `selectedProviderId`, else the
// first entry; none for an empty list.
const agent_config::AiConfiguredProviderConfig* selected_provider_config(const agent::AiProviderConfig& config);

// Within the selected provider entry, the model whose `id` equals
// `selectedModelId`, else its first model; none without entry or models.
const agent_config::AiConfiguredModelConfig* selected_model_config(const agent::AiProviderConfig& config);

// From the selected entry's `type`, compared exactly: "anthropic",
// "openai-responses"/"openai-response", anything else chat completions.
ApiKind selected_provider_api_kind(const agent::AiProviderConfig& config);

// The selected entry when it is managed and authenticated with the account.
Result<agent_config::AiConfiguredProviderConfig> managed_account_provider(const agent::AiProviderConfig& config);

std::string_view default_ai_service_missing_error();

// Whether a key is the retired key (its trimmed text's digest is the build's
// retired-key digest), and the check that refuses it with
// "mirel_ai_upgrade_required".
bool api_key_requires_upgrade(std::string_view key);
Status ensure_api_key_allowed(const std::optional<std::string>& key);

// Reads the managed credential of `state` in account mode; an expired one is
// cleared there. Everything else is read from the configuration and, in
// default mode, the environment.
Result<ResolvedProviderConfig> resolve_turn_provider_config(const agent::AiProviderConfig& config,
                                                            managed_ai::ManagedAiCredentialState& state);
Result<ResolvedProviderConfig> resolve_turn_provider_config(const agent::AiProviderConfig& config);

// The part of a request's configurations (main and subagent) that the managed
// route preflight lines read.
managed_ai::ManagedPreflightConfig managed_preflight_config(const agent::AiProviderConfig& config);
managed_ai::ManagedPreflightRequest managed_preflight_request(const agent::AiProviderConfig& config,
                                                              std::optional<std::string> session_id,
                                                              std::optional<std::string> message_id);

}  // namespace mirel::provider
