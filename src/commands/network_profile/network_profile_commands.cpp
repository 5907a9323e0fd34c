#include "commands/network_profile/network_profile_commands.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "commands/dispatch/glue.h"
#include "core/managed_ai/managed_service_hosts.h"
#include "core/web_url/web_url.h"

namespace mirel::commands {
namespace {

std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? std::string(value) : fallback;
}

std::optional<std::string> origin_of(const std::string& address) {
  auto url = parse_web_url(address);
  if (!url) return std::nullopt;
  if (url->scheme != "http" && url->scheme != "https" && url->scheme != "ws" && url->scheme != "wss") return std::nullopt;
  std::string origin = url->scheme + "://" + url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

// No account host leaves the machine unless the installation names one: without the account
// service's own setting or the web host, the UI runs in local mode (no sign-in gate).
std::string configured_account_service_url() {
  if (setting("MIREL_AI_ACCOUNT_SERVICE_URL", "").empty() && setting("MIREL_AI_WEB_HOST", "").empty()) return "";
  return managed_ai::default_account_service_url();
}

}  // namespace

ProductNetworkProfile product_network_profile() {
  const managed_ai::ManagedServiceHosts hosts = managed_ai::managed_service_hosts();
  const std::string website = std::string(without_trailing_slashes(setting("MIREL_AI_WEBSITE_URL", "https://" + hosts.web_host)));
  return ProductNetworkProfile{
      .active_profile = "production",
      .website_base_url = website,
      .user_guide_url = website + "/guide",
      .download_base_url = website + "/downloads",
      .feedback_endpoint = website + "/api/feedback",
      .remote_agent_server_url = configured_account_service_url(),
      .web_search_broker_url = website + "/search",
      .managed_ai_gateway_base_url = managed_ai::managed_gateway_base_url(hosts),
      .mirel_knowledge_base_url = setting("MIREL_AI_KNOWLEDGE_BASE_URL", ""),
      .exchange_rate_service_url = setting("MIREL_AI_EXCHANGE_RATE_URL", ""),
  };
}

std::vector<std::string> page_service_origins(const ProductNetworkProfile& profile) {
  std::vector<std::string> origins;
  for (const std::string* address :
       {&profile.website_base_url, &profile.exchange_rate_service_url, &profile.remote_agent_server_url}) {
    auto origin = origin_of(*address);
    if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*origin);
  }
  return origins;
}

Status register_network_profile_commands(CommandRegistry& registry) {
  return registry.add_sync("product_network_profile", make_glue([] { return product_network_profile(); }));
}

}  // namespace mirel::commands
