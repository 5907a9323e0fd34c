#include "agent/web_search/web_search_broker.h"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "base/utf.h"
#include "core/http/http_client.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kLoginRequiredReason = "remoteAgentLoginRequired";
constexpr std::string_view kNotConfigured = "Search Broker is not configured";
constexpr std::string_view kPlainHttpCredentials =
    "Search Broker credentials cannot be sent over plain http:// to a non-loopback host. Use an https:// base URL.";
constexpr std::string_view kCredentialControlCharacter =
    "Search Broker credentials contain a line break or another control character and were not sent.";
// A broker answer is a handful of hits; anything far larger is not one.
constexpr std::size_t kMaxResponseBytes = 16u << 20;

std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<WebSearchFallbackMode> read_fallback_mode(const std::optional<std::string>& text) {
  std::optional<std::string> mode = trimmed_or_absent(text);
  if (!mode || *mode == "whenProviderSearchUnavailable") return WebSearchFallbackMode::when_provider_search_unavailable;
  if (*mode == "never") return WebSearchFallbackMode::never;
  if (*mode == "alwaysForWebSearchRequests") return WebSearchFallbackMode::always_for_web_search_requests;
  return fail("webSearchBroker.fallbackMode is invalid");
}

Result<std::string> search_url_of(const std::optional<std::string>& base_url) {
  std::optional<std::string> trimmed = trimmed_or_absent(base_url);
  if (!trimmed) return fail("webSearchBroker.baseUrl is required when enabled");
  std::string_view text = *trimmed;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.find_first_of("?#") != std::string_view::npos) {
    return fail("webSearchBroker.baseUrl cannot contain query or fragment");
  }
  auto separator = text.find("://");
  if (separator == std::string_view::npos) return fail("webSearchBroker.baseUrl must include http:// or https://");
  std::string_view scheme = text.substr(0, separator);
  if (scheme != "http" && scheme != "https") return fail("webSearchBroker.baseUrl must use http or https");
  std::string_view rest = text.substr(separator + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.empty()) return fail("webSearchBroker.baseUrl host is required");
  if (authority.find('@') != std::string_view::npos) {
    return fail("webSearchBroker.baseUrl cannot contain embedded credentials");
  }
  auto host_port = provider::split_host_port(authority, scheme);
  if (!host_port) return host_port.failure();
  return std::string(scheme) + "://" + std::string(authority) + broker_search_path(path);
}

// Adds the bearer token (and, for queries, the account identity) after checking that they may
// travel to `url` and cannot break a header line.
Status add_credential_headers(std::vector<http::Header>& headers, const WebSearchBrokerSettings& settings,
                              std::string_view url, bool with_identity) {
  std::vector<http::Header> added;
  if (settings.token) added.push_back({"authorization", "Bearer " + *settings.token, true});
  if (with_identity) {
    const std::pair<const std::optional<std::string>*, const char*> identity[] = {
        {&settings.account_username, "username"},
        {&settings.account_device_id, "device-id"},
        {&settings.account_device_trust_token, "device-trust-token"},
    };
    for (const auto& [value, suffix] : identity) {
      if (!*value) continue;
      for (const char* prefix : {"x-mirelai-", "x-ostrel-", "x-quillrun-"}) {
        added.push_back({std::string(prefix) + suffix, **value, true});
      }
    }
  }
  if (added.empty()) return {};
  if (!provider::credential_may_travel_to(url)) return fail(std::string(kPlainHttpCredentials));
  for (const http::Header& header : added) {
    if (!http::is_valid_header_value(header.value)) return fail(std::string(kCredentialControlCharacter));
  }
  for (http::Header& header : added) headers.push_back(std::move(header));
  return {};
}

Result<std::shared_ptr<http::Client>> broker_client(std::chrono::seconds timeout) {
  http::ClientOptions options;
  options.connect_timeout = timeout;
  options.read_timeout = timeout;
  options.overall_timeout = timeout;
  auto client = http::Client::create(options);
  if (!client) return fail("Unable to create Search Broker client: " + client.error().message);
  return client;
}

std::string transport_text(const http::TransportError& error) {
  std::string text = error.text();
  if (error.chain.size() > 1 && error.chain.back() != text) text += ": " + error.chain.back();
  return text;
}

}  // namespace

Result<WebSearchBrokerSettings> resolve_web_search_broker(const std::optional<AiWebSearchBrokerConfig>& config) {
  WebSearchBrokerSettings settings;
  if (!config) return settings;
  MIREL_TRY_ASSIGN(settings.fallback_mode, read_fallback_mode(config->fallback_mode));
  if (config->enabled != true) {
    std::optional<std::string> reason = trimmed_or_absent(config->disabled_reason);
    settings.login_required = reason && *reason == kLoginRequiredReason;
    return settings;
  }
  MIREL_TRY_ASSIGN(settings.search_url, search_url_of(config->base_url));
  settings.enabled = true;
  settings.token = trimmed_or_absent(config->token);
  settings.account_username = trimmed_or_absent(config->account_username);
  settings.account_device_id = trimmed_or_absent(config->account_device_id);
  settings.account_device_trust_token = trimmed_or_absent(config->account_device_trust_token);
  return settings;
}

Result<WebSearchBrokerSettings> resolve_round_web_search_broker(const std::optional<AiWebSearchBrokerConfig>& config) {
  auto settings = resolve_web_search_broker(config);
  if (settings || !config) return settings;
  MIREL_TRY_ASSIGN(auto mode, read_fallback_mode(config->fallback_mode));
  WebSearchBrokerSettings unusable;
  unusable.fallback_mode = mode;
  return unusable;
}

std::string broker_search_path(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/search";
  if (path.ends_with("/search")) return std::string(path);
  return std::string(path) + "/search";
}

std::string broker_health_url(std::string_view search_url) {
  while (!search_url.empty() && search_url.back() == '/') search_url.remove_suffix(1);
  if (search_url.ends_with("/search")) search_url.remove_suffix(7);
  return std::string(search_url) + "/healthz";
}

Result<WebSearchBrokerResponse> run_web_search_broker_query(const WebSearchBrokerSettings& settings,
                                                           std::string_view query, std::string_view locale) {
  if (!settings.enabled) return fail(std::string(kNotConfigured));
  std::string_view trimmed = trim_unicode_whitespace(query);
  std::size_t chars = count_scalars(trimmed);
  if (chars > kMaxBrokerQueryChars) {
    return fail("web_search query is too long (" + std::to_string(chars) + " chars). Use a concise query of " +
                std::to_string(kMaxBrokerQueryChars) + " chars or fewer.");
  }
  MIREL_TRY_ASSIGN(auto client, broker_client(std::chrono::seconds(15)));

  http::Request request;
  request.method = "POST";
  request.url = settings.search_url;
  request.headers = {{"accept", "application/json", false}, {"content-type", "application/json", false}};
  MIREL_TRY(add_credential_headers(request.headers, settings, request.url, true));
  request.body = json::encode_compact(WebSearchBrokerQuery{std::string(trimmed), std::string(locale)});

  std::string body;
  bool oversized = false;
  http::ExchangeHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxResponseBytes) {
      oversized = true;
      return http::BodyAction::stop;
    }
    body.append(chunk);
    return http::BodyAction::proceed;
  };
  http::ExchangeOutcome outcome = client->exchange(request, handlers);
  if (outcome.end == http::ExchangeEnd::failed) {
    const http::TransportError& error = *outcome.error;
    if (error.after_head) return fail("Unable to read Search Broker response: " + transport_text(error));
    return fail("Unable to connect to Search Broker: " + transport_text(error));
  }
  if (oversized) return fail("Unable to read Search Broker response: the response is larger than 16 MiB");
  if (!outcome.head) return fail("Unable to connect to Search Broker: the exchange did not complete");

  auto response = json::decode_text<WebSearchBrokerResponse>(body);
  if (!response) return fail("Search Broker response is not valid JSON: " + response.error().message);
  std::uint16_t status = outcome.head->status;
  if (status >= 200 && status <= 299 && response->ok) return response;
  return fail(broker_error_text(*response));
}

std::string broker_error_text(const WebSearchBrokerResponse& response) {
  if (!response.error) return "Search Broker did not return a usable response";
  const std::string& code = response.error->code;
  if (code == "search_provider_timeout") return "Search Broker search timed out";
  if (code == "search_provider_unconfigured") return "Search Broker search provider is not configured";
  if (code == "unauthorized") return "Search Broker authentication failed";
  return response.error->message;
}

BrokerHealth check_web_search_broker_health(const std::optional<AiWebSearchBrokerConfig>& config) {
  auto settings = resolve_web_search_broker(config);
  if (!settings) return {false, settings.error().message};
  if (!settings->enabled) return {false, std::string(kNotConfigured)};
  auto client = broker_client(std::chrono::seconds(5));
  if (!client) return {false, client.error().message};

  http::Request request;
  request.url = broker_health_url(settings->search_url);
  request.headers = {{"accept", "application/json", false}};
  if (auto added = add_credential_headers(request.headers, *settings, request.url, false); !added) {
    return {false, added.error().message};
  }
  http::ExchangeHandlers handlers;
  handlers.on_chunk = [](std::string_view) { return http::BodyAction::stop; };
  http::ExchangeOutcome outcome = (*client)->exchange(request, handlers);
  if (!outcome.head) {
    std::string cause = outcome.error ? transport_text(*outcome.error) : std::string("the exchange did not complete");
    return {false, "Unable to connect to Search Broker: " + cause};
  }
  std::uint16_t status = outcome.head->status;
  if (status >= 200 && status <= 299) return {true, "Search Broker health check passed with HTTP " + std::to_string(status)};
  return {false, "Search Broker health check returned HTTP " + std::to_string(status)};
}

}  // namespace mirel::agent
