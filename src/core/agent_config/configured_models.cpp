#include "core/agent_config/configured_models.h"

namespace mirel::agent_config {

Result<std::vector<AiConfiguredProviderConfig>> configured_providers_from_json_array(const json::Value& array) {
  return json::decode<std::vector<AiConfiguredProviderConfig>>(array);
}

Result<std::vector<AiConfiguredModelConfig>> configured_models_from_json_array(const json::Value& array) {
  return json::decode<std::vector<AiConfiguredModelConfig>>(array);
}

}  // namespace mirel::agent_config
