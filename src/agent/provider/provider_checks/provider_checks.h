#pragma once
// Checks of a provider from the AI settings screen: the connection test (a GET
// of the models URL with a short time-out), the model listing (the model ids
// the provider offers) and the model test (one tiny, non-streamed request in
// the provider's own API kind). Keys never reach a message in clear.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "agent/records/provider_config.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::provider {

struct ConnectionTestResult {
  bool ok = false;
  std::string message;
  std::optional<std::string> normalized_base_url;
  friend bool operator==(const ConnectionTestResult&, const ConnectionTestResult&) = default;
};

MIREL_RECORD(ConnectionTestResult, "ConnectionTestResult",
             field(&ConnectionTestResult::ok, "ok", required),
             field(&ConnectionTestResult::message, "message", required),
             field(&ConnectionTestResult::normalized_base_url, "normalizedBaseUrl", optional));

// One model the provider offers.
struct ProviderModelId {
  std::string id;
  friend bool operator==(const ProviderModelId&, const ProviderModelId&) = default;
};

MIREL_RECORD(ProviderModelId, "ProviderModelId", field(&ProviderModelId::id, "id", required));

struct ProviderModelList {
  std::string normalized_base_url;
  std::vector<ProviderModelId> models;  // in the provider's order, without repeats
};

MIREL_RECORD(ProviderModelList, "ProviderModelList",
             field(&ProviderModelList::normalized_base_url, "normalizedBaseUrl", required),
             field(&ProviderModelList::models, "models", required));

// The outcome of the model test request: an error text, or the status with the
// trimmed error body (first 2000 characters) of a status outside 200..299.
struct ModelTestOutcome {
  std::optional<std::string> error;
  std::uint16_t status = 0;
  std::optional<std::string> error_body;
};

ConnectionTestResult ai_test_connection(const agent::AiProviderConfig& config);
Result<ProviderModelList> fetch_provider_models(const std::string& base_url, const std::string& api_key);
ConnectionTestResult run_model_test(const agent::AiProviderConfig& config);
ModelTestOutcome build_provider_test_request(const ProviderEndpoints& endpoints, const std::string& model, ApiKind api,
                                             const std::optional<std::string>& api_key);

}  // namespace mirel::provider
