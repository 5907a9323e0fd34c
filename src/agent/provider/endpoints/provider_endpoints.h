#pragma once
// Where provider requests go and what they carry: the normalised base URL
// with its endpoints, the request headers of each API kind, the redaction of
// keys and bearer tokens from texts, and the process-wide streaming client.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/provider/request_payloads/api_kind.h"
#include "base/result.h"
#include "core/http/http_client.h"
#include "core/managed_ai/managed_credentials.h"
#include "core/managed_ai/managed_gateway_access.h"

namespace mirel::provider {

// The `apiKey` of account mode: stands for the signed-in account's managed
// credential, looked up for each request.
inline constexpr std::string_view kAccountCredentialMarker = managed_ai::kManagedAccountMarker;

struct ProviderEndpoints {
  std::string base_url;
  std::string models_url;
  std::string chat_completions_url;
  std::string responses_url;
  std::string messages_url;

  const std::string& for_api(ApiKind api) const;
};

Result<ProviderEndpoints> provider_endpoint_urls(std::string_view base_url);

// The trimmed text, or `message` as the error when absent or blank.
Result<std::string> require_non_blank_text(const std::optional<std::string>& text, std::string_view message);

// Replaces every occurrence of the secret and every bearer token by
// "[redacted]" ("bearer " itself keeps its letter case).
std::string redact_provider_secrets(std::string_view text, const std::optional<std::string>& secret);

// A host and port split out of a URL authority (brackets for IPv6).
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};
Result<HostPort> split_host_port(std::string_view authority, std::string_view scheme);

// Whether a credential may travel to `url`: https anywhere, plain http only to the user's own
// machine or network: loopback, private, link-local and unique-local IP literals, "localhost",
// and host names of a single label or ending in .local, .lan, .internal or .home.arpa.
bool credential_may_travel_to(std::string_view url);

// The credential of one request and, for the managed gateway, its client
// identity: the identity headers in their order and the identity text that
// tells two managed credentials apart.
struct RequestCredential {
  std::optional<std::string> key;
  std::vector<std::pair<std::string, std::string>> identity_headers;
  std::optional<std::string> client_identity;
};

// The credential to send for an API key and a request URL: a plain key as it
// is; the account marker becomes the managed credential held in `state`, only
// for a URL on that credential's gateway, with the client identity; the
// retired key is refused with "mirel_ai_upgrade_required".
Result<RequestCredential> resolve_request_credential(const std::optional<std::string>& api_key, std::string_view url,
                                                     managed_ai::ManagedAiCredentialState& state);
Result<RequestCredential> resolve_request_credential(const std::optional<std::string>& api_key, std::string_view url);

// The identity headers (managed credential only) and the credential to send.
Result<RequestCredential> apply_client_identity_headers(std::vector<http::Header>& headers,
                                                        const std::optional<std::string>& api_key,
                                                        std::string_view url);

enum class AuthStyle { by_api_kind, bearer_only };

// Adds the authentication headers for a credential. `send_blank` keeps a
// present but blank credential (the streamed call); other requests skip it.
// Fails when a credential would travel over plain http to a non-loopback host.
Status add_auth_headers(std::vector<http::Header>& headers, ApiKind api, AuthStyle style,
                        const std::optional<std::string>& credential, bool send_blank, std::string_view url);

// The whole POST of a streamed provider call for a resolved credential.
Result<http::Request> streamed_provider_request(ApiKind api, std::string_view url, const RequestCredential& credential,
                                                std::string body);

// The process-wide streaming client (connect 30 s, read 300 s between body
// pieces, no overall limit), or "Unable to create provider client: …".
Result<std::shared_ptr<http::Client>> shared_provider_http_client();

}  // namespace mirel::provider
