#pragma once
// Requests to the managed AI gateway: the client identity they carry, the scope check that keeps
// the account's token on its own gateway, and the exchange of the account marker for the token.
//
// In account mode the provider resolution puts `kManagedAccountMarker` where an API key would
// stand (after `require_managed_ai_gateway` succeeded); at request time
// `resolve_managed_ai_request_credential` swaps it for the current access token, only for a
// request URL on the credential's own gateway, and adds the client identity.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/managed_ai/managed_credentials.h"

namespace mirel::managed_ai {

inline constexpr std::string_view kManagedAccountMarker = "mirel_ai_account_runtime_credential_v1";

// Which client build calls the gateway; the same for the whole run.
struct ManagedGatewayClientIdentity {
  std::string user_agent;
  std::string client_version;
  std::string platform;
  std::string architecture;
  std::string channel;
  std::uint64_t managed_credential_version = 0;  // the credential scheme this client speaks
  friend bool operator==(const ManagedGatewayClientIdentity&, const ManagedGatewayClientIdentity&) = default;
};

ManagedGatewayClientIdentity managed_gateway_client_identity();

// The headers a request with this identity carries, in order: User-Agent, then
// X-Mirel-AI-Client-Version, -Platform, -Architecture, -Channel, -Managed-Credential-Version.
std::vector<std::pair<std::string, std::string>> client_identity_headers(const ManagedGatewayClientIdentity& identity);

struct ManagedAiRequestCredential {
  std::optional<SecretText> api_key;  // absent when the request configuration had none
  std::optional<ManagedGatewayClientIdentity> client_identity;  // only with the account's token
};

// True when `text`, trimmed of white space, is the retired managed credential tag. Only the tag's
// SHA-256 digest is built in, never the tag itself.
bool is_managed_credential_tag(std::string_view text);

// Nothing for an absent text or one that is not the retired managed credential tag;
// "mirel_ai_upgrade_required" for the tag.
Status managed_credential_tag_error(std::optional<std::string_view> key);

// The trimmed https URL without query or fragment, serialised, without trailing "/".
Result<std::string> normalize_managed_gateway_url(std::string_view text);

// Succeeds when `request_url` is on the gateway: same origin, and a path equal to the gateway's
// path or below it.
Status check_managed_request_url(std::string_view request_url, std::string_view gateway_url);

Result<ManagedAiRequestCredential> resolve_managed_ai_request_credential(ManagedAiCredentialState& state,
                                                                         std::optional<std::string_view> api_key,
                                                                         std::string_view request_url);

// The held credential when the configured base URL names its gateway; logs a WARN line and fails
// when it names another.
Result<StoredManagedAiCredential> require_managed_ai_gateway(ManagedAiCredentialState& state,
                                                             std::string_view configured_base_url);

}  // namespace mirel::managed_ai
