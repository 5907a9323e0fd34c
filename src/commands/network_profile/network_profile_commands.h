#pragma once
// The product network profile the web UI reads: where the maker's services live, named from the
// same settings as the back end's own service hosts (see core/managed_ai/managed_service_hosts.h),
// plus two settings only the page uses:
//
//   MIREL_AI_WEBSITE_URL         the product web site (fonts, guides); default https://{web host}
//   MIREL_AI_EXCHANGE_RATE_URL   the USD/CNY reference-rate service; no default (costs show "—")

#include <string>
#include <vector>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "core/json/record.h"

namespace mirel::commands {

struct ProductNetworkProfile {
  std::string active_profile;
  std::string website_base_url;
  std::string user_guide_url;
  std::string download_base_url;
  std::string feedback_endpoint;
  std::string remote_agent_server_url;
  std::string web_search_broker_url;
  std::string managed_ai_gateway_base_url;
  std::string mirel_knowledge_base_url;
  std::string exchange_rate_service_url;
};

MIREL_RECORD(ProductNetworkProfile, "ProductNetworkProfile",
             field(&ProductNetworkProfile::active_profile, "activeProfile", required),
             field(&ProductNetworkProfile::website_base_url, "websiteBaseUrl", required),
             field(&ProductNetworkProfile::user_guide_url, "userGuideUrl", required),
             field(&ProductNetworkProfile::download_base_url, "downloadBaseUrl", required),
             field(&ProductNetworkProfile::feedback_endpoint, "feedbackEndpoint", required),
             field(&ProductNetworkProfile::remote_agent_server_url, "remoteAgentServerUrl", required),
             field(&ProductNetworkProfile::web_search_broker_url, "webSearchBrokerUrl", required),
             field(&ProductNetworkProfile::managed_ai_gateway_base_url, "managedAiGatewayBaseUrl", required),
             field(&ProductNetworkProfile::mirel_knowledge_base_url, "mirelKnowledgeBaseUrl", required),
             field(&ProductNetworkProfile::exchange_rate_service_url, "exchangeRateServiceUrl", required));

ProductNetworkProfile product_network_profile();

// The origins (scheme://host[:port]) of the services the page itself talks to: the web site,
// the exchange-rate service and the account service. Unset or unparsable addresses are left out.
std::vector<std::string> page_service_origins(const ProductNetworkProfile& profile);

Status register_network_profile_commands(CommandRegistry& registry);

}  // namespace mirel::commands
