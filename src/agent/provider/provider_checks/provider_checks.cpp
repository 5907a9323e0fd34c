#include "agent/provider/provider_checks/provider_checks.h"

#include "agent/provider/turn_provider/turn_provider.h"

#include <chrono>
#include <cstdlib>
#include <set>

#include "base/utf.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "core/json/reader.h"

namespace mirel::provider {
namespace {

constexpr const char* kTestPrompt = "Reply with OK only.";
constexpr const char* kDefaultMissing = "Default AI service is not configured on this machine";

std::string trim(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

Result<std::shared_ptr<http::Client>> client_with_timeout(std::chrono::milliseconds overall) {
  http::ClientOptions options;
  options.overall_timeout = overall;
  options.connect_timeout = overall;
  options.read_timeout = overall;
  auto client = http::Client::create(options);
  if (!client) return fail("Unable to create provider client: " + client.error().message);
  return client;
}

Result<std::string> managed_gateway_base_url(const agent::AiProviderConfig& config) {
  auto provider = managed_account_provider(config);
  MIREL_TRY(provider);
  auto base_url = require_non_blank_text(provider->base_url, "Managed AI Provider Base URL is required");
  MIREL_TRY(base_url);
  // The signed-in credential must belong to this gateway; requests then go to its base URL.
  auto credential = managed_ai::require_managed_ai_gateway(*managed_ai::ManagedAiCredentialState::shared(), *base_url);
  MIREL_TRY(credential);
  return credential->gateway_base_url;
}

// A blank key is no secret: redacting it would only garble the message's spaces.
std::string redact(const std::string& text, const std::optional<std::string>& key) {
  bool blank = !key || trim_unicode_whitespace(*key).empty();
  return redact_provider_secrets(text, blank ? std::nullopt : key);
}

ConnectionTestResult failed(std::string message, std::optional<std::string> base_url = std::nullopt) {
  return ConnectionTestResult{false, std::move(message), std::move(base_url)};
}

std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(take_scalars(text, count));
}

}  // namespace

ConnectionTestResult ai_test_connection(const agent::AiProviderConfig& config) {
  if (config.mode == "default") {
    bool present = environment("MIREL_AI_BASE_URL") && environment("MIREL_AI_MODEL") && environment("MIREL_AI_API_KEY");
    if (present) return ConnectionTestResult{true, "Default AI service configuration is present", std::nullopt};
    return failed(kDefaultMissing);
  }
  std::string base_url;
  std::optional<std::string> credential;
  if (config.mode == "account") {
    auto gateway = managed_gateway_base_url(config);
    if (!gateway) return failed(gateway.error().message);
    base_url = *gateway;
    credential = std::string(kAccountCredentialMarker);
  } else {
    if (!config.base_url || trim(*config.base_url).empty()) return failed("Base URL is required");
    base_url = *config.base_url;
    credential = config.api_key;
  }
  auto redacted = [&](const std::string& text) { return redact(text, config.api_key); };
  auto endpoints = provider_endpoint_urls(base_url);
  if (!endpoints) return failed(redacted(endpoints.error().message));
  std::string normalized = endpoints->base_url;
  auto client = client_with_timeout(std::chrono::seconds(3));
  if (!client) return failed(redacted(client.error().message), normalized);
  http::Request request;
  request.url = endpoints->models_url;
  request.headers = {{"accept", "application/json", false}};
  auto resolved = apply_client_identity_headers(request.headers, credential, request.url);
  if (!resolved) return failed(redacted(resolved.error().message), normalized);
  auto auth = add_auth_headers(request.headers, ApiKind::OpenAiChat, AuthStyle::bearer_only, resolved->key, false,
                               request.url);
  if (!auth) return failed(redacted(auth.error().message), normalized);
  http::ExchangeHandlers handlers;
  handlers.on_chunk = [](std::string_view) { return http::BodyAction::stop; };
  http::ExchangeOutcome outcome = (*client)->exchange(request, handlers);
  if (!outcome.head) {
    std::string error = outcome.error ? outcome.error->text() : std::string("no response");
    return failed(redacted("Unable to connect to provider: " + error), normalized);
  }
  std::uint16_t status = outcome.head->status;
  bool ok = status >= 200 && status <= 299;
  std::string message = (ok ? "Connection test passed with HTTP " : "Connection test returned HTTP ") +
                        std::to_string(status);
  return ConnectionTestResult{ok, message, normalized};
}

Result<ProviderModelList> fetch_provider_models(const std::string& base_url_text, const std::string& api_key_text) {
  std::string base_url = trim(base_url_text);
  std::string api_key = trim(api_key_text);
  if (base_url.empty()) return fail("Base URL is required");
  if (api_key.empty()) return fail("API key is required");
  auto redacted = [&](const std::string& text) { return fail(redact_provider_secrets(text, api_key)); };
  auto endpoints = provider_endpoint_urls(base_url);
  if (!endpoints) return redacted(endpoints.error().message);
  auto client = client_with_timeout(std::chrono::seconds(30));
  if (!client) return redacted(client.error().message);
  http::Request request;
  request.url = endpoints->models_url;
  request.headers = {{"accept", "application/json", false}};
  auto resolved = apply_client_identity_headers(request.headers, api_key, request.url);
  if (!resolved) return redacted(resolved.error().message);
  auto auth = add_auth_headers(request.headers, ApiKind::OpenAiChat, AuthStyle::bearer_only, resolved->key, false,
                               request.url);
  if (!auth) return redacted(auth.error().message);
  std::string body;
  http::ExchangeHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return http::BodyAction::proceed;
  };
  http::ExchangeOutcome outcome = (*client)->exchange(request, handlers);
  if (!outcome.head) {
    return redacted("Unable to connect to provider: " + (outcome.error ? outcome.error->text() : std::string()));
  }
  if (outcome.end == http::ExchangeEnd::failed) {
    return redacted("Unable to read provider response: " + (outcome.error ? outcome.error->text() : std::string()));
  }
  std::uint16_t status = outcome.head->status;
  if (status < 200 || status > 299) {
    return redacted("Provider returned HTTP " + std::to_string(status) + ": " + first_chars(trim(body), 500));
  }
  auto document = json::parse(body);
  if (!document) return redacted("Provider /models response is not valid JSON: " + document.error().message);
  const json::Value* list = nullptr;
  if (document->is_object()) {
    for (const char* key : {"data", "models"}) {
      auto found = document->find(key);
      if (list == nullptr && found != document->end() && found->is_array()) list = &*found;
    }
  } else if (document->is_array()) {
    list = &*document;
  }
  if (list == nullptr) return redacted("Provider /models response did not include model ids");
  ProviderModelList result{endpoints->base_url, {}};
  std::set<std::string> taken;
  for (const json::Value& element : *list) {
    std::optional<std::string> candidate;
    if (element.is_string()) candidate = element.get<std::string>();
    else if (element.is_object()) {
      auto id = element.find("id");
      if (id != element.end() && id->is_string()) candidate = id->get<std::string>();
    }
    if (!candidate) continue;
    std::string id = trim(*candidate);
    if (id.empty() || !taken.insert(id).second) continue;
    result.models.push_back({id});
  }
  if (result.models.empty()) return redacted("Provider /models response did not include model ids");
  return result;
}

ModelTestOutcome build_provider_test_request(const ProviderEndpoints& endpoints, const std::string& model, ApiKind api,
                                             const std::optional<std::string>& api_key) {
  mirel::json::Value message = {{"role", "user"}, {"content", kTestPrompt}};
  mirel::json::Value body;
  switch (api) {
    case ApiKind::OpenAiChat: body = {{"model", model}, {"messages", {message}}, {"stream", false}}; break;
    case ApiKind::OpenAiResponses: body = {{"model", model}, {"input", kTestPrompt}, {"stream", false}}; break;
    case ApiKind::AnthropicMessages:
      body = {{"model", model}, {"max_tokens", 8}, {"messages", {message}}, {"stream", false}};
      break;
  }
  auto client = client_with_timeout(std::chrono::seconds(30));
  if (!client) return {client.error().message, 0, std::nullopt};
  http::Request request;
  request.method = "POST";
  request.url = endpoints.for_api(api);
  request.headers = {{"accept", "application/json", false}, {"content-type", "application/json", false}};
  auto resolved = apply_client_identity_headers(request.headers, api_key, request.url);
  if (!resolved) return {resolved.error().message, 0, std::nullopt};
  auto auth = add_auth_headers(request.headers, api, AuthStyle::by_api_kind, resolved->key, false, request.url);
  if (!auth) return {auth.error().message, 0, std::nullopt};
  request.body = json::write_compact(body);
  std::string error_body;
  bool success = false;
  http::ExchangeHandlers handlers;
  handlers.on_head = [&](const http::ResponseHead& head) { success = head.status >= 200 && head.status <= 299; };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (success) return http::BodyAction::stop;
    error_body.append(chunk);
    return http::BodyAction::proceed;
  };
  http::ExchangeOutcome outcome = (*client)->exchange(request, handlers);
  if (!outcome.head) {
    return {"Unable to connect to provider: " + (outcome.error ? outcome.error->text() : std::string()), 0,
            std::nullopt};
  }
  ModelTestOutcome result{std::nullopt, outcome.head->status, std::nullopt};
  if (success) return result;
  if (outcome.end == http::ExchangeEnd::failed) {
    return {"Unable to read provider response: " + (outcome.error ? outcome.error->text() : std::string()), 0,
            std::nullopt};
  }
  std::string trimmed = first_chars(trim(error_body), 2000);
  if (!trimmed.empty()) result.error_body = trimmed;
  return result;
}

ConnectionTestResult run_model_test(const agent::AiProviderConfig& config) {
  ApiKind api = selected_provider_api_kind(config);
  auto redact_config = [&](const std::string& text) { return redact(text, config.api_key); };
  std::string base_url;
  std::optional<std::string> api_key;
  std::string model;
  auto required = [](const std::optional<std::string>& text, const char* message) {
    return require_non_blank_text(text, message);
  };
  if (config.mode == "local" || config.mode == "user_key") {
    auto url = required(config.base_url, "Base URL is required");
    if (!url) return failed(redact_config(url.error().message));
    base_url = *url;
    if (config.mode == "local") {
      if (config.api_key && !trim(*config.api_key).empty()) api_key = trim(*config.api_key);
    } else {
      auto key = required(config.api_key, "API key is required");
      if (!key) return failed(redact_config(key.error().message));
      api_key = *key;
    }
    auto name = required(config.model, "Model is required");
    if (!name) return failed(redact_config(name.error().message));
    model = *name;
  } else if (config.mode == "default") {
    auto url = environment("MIREL_AI_BASE_URL");
    auto key = url ? environment("MIREL_AI_API_KEY") : std::nullopt;
    auto name = key ? environment("MIREL_AI_MODEL") : std::nullopt;
    if (!name) return failed(kDefaultMissing);
    base_url = *url;
    api_key = *key;
    model = *name;
  } else if (config.mode == "account") {
    auto gateway = managed_gateway_base_url(config);
    if (!gateway) return failed(redact_config(gateway.error().message));
    base_url = *gateway;
    api_key = std::string(kAccountCredentialMarker);
    auto name = required(config.model, "Model is required");
    if (!name) return failed(redact_config(name.error().message));
    model = *name;
  } else {
    return failed("Unknown provider mode. Check AI settings.");
  }
  auto endpoints = provider_endpoint_urls(base_url);
  if (!endpoints) return failed(redact_config(endpoints.error().message));
  auto redact_key = [&](const std::string& text) { return redact(text, api_key); };
  ModelTestOutcome outcome = build_provider_test_request(*endpoints, model, api, api_key);
  if (outcome.error) return failed(redact_key(*outcome.error), endpoints->base_url);
  if (outcome.status >= 200 && outcome.status <= 299) {
    return ConnectionTestResult{true, "Model test passed with HTTP " + std::to_string(outcome.status),
                                endpoints->base_url};
  }
  std::string message = "Model test returned HTTP " + std::to_string(outcome.status);
  if (outcome.error_body) message += ": " + *outcome.error_body;
  return failed(redact_key(message), endpoints->base_url);
}

}  // namespace mirel::provider
