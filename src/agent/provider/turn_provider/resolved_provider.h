#pragma once
// The provider settings of one turn, as resolved from the request's provider
// configuration: where requests go, the model, the credential, the limits
// and the capability flags of the selected model.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/records/provider_config.h"

namespace mirel::provider {

struct ResolvedProviderConfig {
  std::string base_url;
  std::string model;
  std::string reasoning_effort = "medium";
  std::optional<agent::AiWebSearchBrokerConfig> web_search_broker;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  std::optional<std::string> api_key;
  std::uint64_t context_token_limit = 128000;
  std::uint32_t max_output_tokens = 4096;
  bool thinking = true;
  bool supports_images = false;
  bool supports_image_generation = false;
  bool web_search = false;
  ApiKind api_kind = ApiKind::OpenAiChat;
};

}  // namespace mirel::provider
