#include "core/managed_ai/managed_service_hosts.h"

#include <cstdlib>

namespace mirel::managed_ai {
namespace {

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? std::string(value) : std::string(fallback);
}

}  // namespace

ManagedServiceHosts managed_service_hosts() {
  return ManagedServiceHosts{
      .web_host = setting("MIREL_AI_WEB_HOST", "www.mirel.invalid"),
      .alt_api_host = setting("MIREL_AI_ALT_API_HOST", "api.mirel-alt.invalid"),
      .alt_server_host = setting("MIREL_AI_ALT_SERVER_HOST", "server.mirel-alt.invalid"),
      .direct_address = setting("MIREL_AI_DIRECT_ADDRESS", "direct.mirel.invalid"),
      .direct_gateway_tag = setting("MIREL_AI_DIRECT_GATEWAY_TAG", "gw0"),
      .account_endpoint_tag = setting("MIREL_AI_ACCOUNT_ENDPOINT_TAG", "acct0"),
  };
}

std::string managed_gateway_base_url(const ManagedServiceHosts& hosts) { return "https://" + hosts.web_host + "/v1"; }

std::string managed_gateway_base_url() { return managed_gateway_base_url(managed_service_hosts()); }

std::string legacy_managed_gateway_base_url() {
  return setting("MIREL_AI_LEGACY_GATEWAY_URL", "https://gateway.mirel.invalid/v1");
}

std::array<std::string, 2> direct_gateway_base_urls(const ManagedServiceHosts& hosts) {
  return {"https://" + hosts.direct_address + ":8443/v1", "https://" + hosts.direct_address + ":8443/api/v1"};
}

std::array<std::string, 8> builtin_endpoint_urls(const ManagedServiceHosts& hosts) {
  auto direct = direct_gateway_base_urls(hosts);
  return {
      managed_gateway_base_url(hosts),
      "https://" + hosts.alt_api_host + "/v1",
      direct[0],
      direct[1],
      "wss://" + hosts.web_host + "/ws",
      "wss://" + hosts.direct_address + ":8443/ws",
      "wss://" + hosts.alt_server_host + "/ws",
      "ws://127.0.0.1:8787/ws",
  };
}

std::string default_account_service_url() {
  return setting("MIREL_AI_ACCOUNT_SERVICE_URL", ("wss://" + managed_service_hosts().web_host + "/ws").c_str());
}

std::string fallback_account_service_url() {
  return setting("MIREL_AI_ACCOUNT_SERVICE_FALLBACK_URL",
                 ("wss://" + managed_service_hosts().direct_address + ":8443/ws").c_str());
}

}  // namespace mirel::managed_ai
