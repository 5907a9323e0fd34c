#pragma once
// Where the maker's managed service lives. Every value is a setting read from its environment
// variable at each use; the defaults are names under ".invalid", which never resolve, so nothing
// leaves the machine unless the installation says where the service is.
//
//   MIREL_AI_WEB_HOST                  the maker's web host (gateway "/v1", account service "/ws");
//                                      the managed gateway base URL is https://{web host}/v1
//   MIREL_AI_LEGACY_GATEWAY_URL        the legacy managed gateway base URL, only recognised in old
//                                      configurations (absolute https, serialised, path "/v1")
//   MIREL_AI_ALT_API_HOST              the alternative domain's API host (gateway "/v1")
//   MIREL_AI_ALT_SERVER_HOST           the alternative domain's server host (account service "/ws")
//   MIREL_AI_DIRECT_ADDRESS            the direct address (gateway and account service on 8443)
//   MIREL_AI_DIRECT_GATEWAY_TAG        the short tag of the direct gateway in route identifiers
//   MIREL_AI_ACCOUNT_ENDPOINT_TAG      the short tag of the account endpoint in route identifiers
//   MIREL_AI_ACCOUNT_SERVICE_URL       the default account service WebSocket URL
//   MIREL_AI_ACCOUNT_SERVICE_FALLBACK_URL  the one fallback that may accompany it

#include <array>
#include <string>

namespace mirel::managed_ai {

struct ManagedServiceHosts {
  std::string web_host;
  std::string alt_api_host;
  std::string alt_server_host;
  std::string direct_address;
  std::string direct_gateway_tag;
  std::string account_endpoint_tag;
};

ManagedServiceHosts managed_service_hosts();

// The managed gateway base URL: https://{web host}/v1. The bundled provider preset writes it and
// configuration migrations move the official provider onto it.
std::string managed_gateway_base_url(const ManagedServiceHosts& hosts);
std::string managed_gateway_base_url();
// The gateway that older configurations may still name; recognised, never written.
std::string legacy_managed_gateway_base_url();

// The eight endpoints that may be logged verbatim, in serialised form without a trailing "/".
std::array<std::string, 8> builtin_endpoint_urls(const ManagedServiceHosts& hosts);
// The two base URLs of the direct-address gateway: the "/v1" form and the "/api/v1" form.
std::array<std::string, 2> direct_gateway_base_urls(const ManagedServiceHosts& hosts);

// Defaults: wss://{web host}/ws and wss://{direct address}:8443/ws.
std::string default_account_service_url();
std::string fallback_account_service_url();

}  // namespace mirel::managed_ai
