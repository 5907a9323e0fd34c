#pragma once
// The client of the web search broker: the service that runs a public web search for the agent
// when the model's provider cannot search itself. The broker's host is a setting of the provider
// configuration (`webSearchBroker`); nothing is built in. Settings are resolved again on every
// use, so a changed configuration takes effect on the next query or health check.
//
// The bearer token and the account identity values never travel over plain http to a host
// outside the user's own machine or network: such a request is refused before it is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/records/provider_config.h"
#include "agent/web_search/broker_records.h"
#include "base/result.h"

namespace mirel::agent {

enum class WebSearchFallbackMode : std::uint8_t {
  never = 0,
  when_provider_search_unavailable = 1,
  always_for_web_search_requests = 2,
};

struct WebSearchBrokerSettings {
  std::string search_url;
  std::optional<std::string> token;
  std::optional<std::string> account_username;
  std::optional<std::string> account_device_id;
  std::optional<std::string> account_device_trust_token;
  bool enabled = false;
  // `disabledReason` is "remoteAgentLoginRequired": the broker needs the account first.
  bool login_required = false;
  WebSearchFallbackMode fallback_mode = WebSearchFallbackMode::when_provider_search_unavailable;
};

inline constexpr std::size_t kMaxBrokerQueryChars = 500;

// The settings of a configuration, or the first error of its "webSearchBroker.…" checks. The
// fallback mode is checked even for a disabled broker.
Result<WebSearchBrokerSettings> resolve_web_search_broker(const std::optional<AiWebSearchBrokerConfig>& config);

// The broker as a model round sees it: an enabled broker whose base URL does not resolve is
// simply not usable; only an invalid fallback mode is an error.
Result<WebSearchBrokerSettings> resolve_round_web_search_broker(const std::optional<AiWebSearchBrokerConfig>& config);

// The search path below a base URL's path: "/search" appended unless already there.
std::string broker_search_path(std::string_view path);

// The URL the health check probes: "/healthz" in place of a trailing "/search".
std::string broker_health_url(std::string_view search_url);

// POSTs one query (15 s time-out). Queries over 500 characters are refused before connecting.
Result<WebSearchBrokerResponse> run_web_search_broker_query(const WebSearchBrokerSettings& settings,
                                                           std::string_view query, std::string_view locale);

// The user-facing text of an answer that is not a success.
std::string broker_error_text(const WebSearchBrokerResponse& response);

struct BrokerHealth {
  bool ok = false;
  std::string message;
};

// GET /healthz of the configured broker (5 s time-out); every failure is reported inside.
BrokerHealth check_web_search_broker_health(const std::optional<AiWebSearchBrokerConfig>& config);

}  // namespace mirel::agent
