#include "core/managed_ai/managed_gateway_access.h"

#include "base/build_info.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/managed_ai/managed_route_labels.h"
#include "core/web_url/web_url.h"

namespace mirel::managed_ai {
namespace {

constexpr std::string_view kUpgradeRequired = "mirel_ai_upgrade_required";
constexpr std::string_view kUnavailable = "managed_ai_unavailable";
constexpr std::string_view kGatewayInvalid = "Managed AI gateway URL is invalid";
constexpr std::string_view kGatewayNotHttps = "Managed AI gateway URL must be an HTTPS origin and path";
constexpr std::string_view kRequestUrlInvalid = "Managed AI request URL is invalid";
constexpr std::string_view kUrlOffGateway = "Managed AI credential cannot be sent to this provider URL";
constexpr std::string_view kGatewayMismatch = "Managed AI provider gateway does not match the authenticated account";

// The platform and architecture this build reports; the gateway sees the machine it talks to.
constexpr std::string_view kPlatform = "linux";
constexpr std::string_view kPlatformTitle = "Linux";
#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
#error "the client identity needs this architecture's name"
#endif
constexpr std::string_view kChannel = "production";
constexpr std::uint64_t kManagedCredentialSchemeVersion = 1;

constexpr std::string_view kManagedCredentialTagDigest =
    "c4801dbd631c5511e923b54d63dac7cfde990d594ed8a1c99772147568fc392b";

Result<StoredManagedAiCredential> held_credential(ManagedAiCredentialState& state) {
  auto credential = read_managed_ai_credential(state);
  if (!credential.ok()) return credential.failure();
  if (!credential->has_value()) return fail(std::string(kUnavailable));
  return std::move(**credential);
}

}  // namespace

ManagedGatewayClientIdentity managed_gateway_client_identity() {
  ManagedGatewayClientIdentity identity{
      .user_agent = {},
      .client_version = std::string(app_version()),
      .platform = std::string(kPlatform),
      .architecture = std::string(kArchitecture),
      .channel = std::string(kChannel),
      .managed_credential_version = kManagedCredentialSchemeVersion,
  };
  identity.user_agent = "Mirel-AI/" + identity.client_version + " (" + std::string(kPlatformTitle) + "; " +
                        identity.architecture + "; channel=" + identity.channel +
                        "; managed-credential=" + std::to_string(identity.managed_credential_version) + ")";
  return identity;
}

std::vector<std::pair<std::string, std::string>> client_identity_headers(const ManagedGatewayClientIdentity& identity) {
  return {
      {"User-Agent", identity.user_agent},
      {"X-Mirel-AI-Client-Version", identity.client_version},
      {"X-Mirel-AI-Platform", identity.platform},
      {"X-Mirel-AI-Architecture", identity.architecture},
      {"X-Mirel-AI-Channel", identity.channel},
      {"X-Mirel-AI-Managed-Credential-Version", std::to_string(identity.managed_credential_version)},
  };
}

bool is_managed_credential_tag(std::string_view text) {
  return sha256_hex(trim_unicode_whitespace(text)) == kManagedCredentialTagDigest;
}

Status managed_credential_tag_error(std::optional<std::string_view> key) {
  if (key && is_managed_credential_tag(*key)) return fail(std::string(kUpgradeRequired));
  return {};
}

Result<std::string> normalize_managed_gateway_url(std::string_view text) {
  auto url = parse_web_url(trim_unicode_whitespace(text));
  if (!url) return fail(std::string(kGatewayInvalid));
  if (url->scheme != "https" || url->host.empty() || url->query || url->fragment) {
    return fail(std::string(kGatewayNotHttps));
  }
  url->path.resize(without_trailing_slashes(url->path).size());
  if (url->path.empty()) url->path = "/";
  return std::string(without_trailing_slashes(url->serialize()));
}

Status check_managed_request_url(std::string_view request_url, std::string_view gateway_url) {
  auto request = parse_web_url(request_url);
  if (!request) return fail(std::string(kRequestUrlInvalid));
  auto gateway = parse_web_url(gateway_url);
  if (!gateway) return fail(std::string(kGatewayInvalid));
  std::string_view gateway_path = without_trailing_slashes(gateway->path);
  bool path_inside = gateway_path.empty() || request->path == gateway_path ||
                     (request->path.starts_with(gateway_path) && request->path[gateway_path.size()] == '/');
  bool same_origin = request->scheme == gateway->scheme && request->host == gateway->host &&
                     request->port_or_default() == gateway->port_or_default();
  if (!path_inside || !same_origin) return fail(std::string(kUrlOffGateway));
  return {};
}

Result<ManagedAiRequestCredential> resolve_managed_ai_request_credential(ManagedAiCredentialState& state,
                                                                         std::optional<std::string_view> api_key,
                                                                         std::string_view request_url) {
  if (!api_key) return ManagedAiRequestCredential{};
  MIREL_TRY(managed_credential_tag_error(api_key));
  if (*api_key != kManagedAccountMarker) return ManagedAiRequestCredential{SecretText(*api_key), std::nullopt};
  auto credential = held_credential(state);
  if (!credential.ok()) return credential.failure();
  MIREL_TRY(check_managed_request_url(request_url, credential->gateway_base_url));
  return ManagedAiRequestCredential{std::move(credential->access_token), managed_gateway_client_identity()};
}

Result<StoredManagedAiCredential> require_managed_ai_gateway(ManagedAiCredentialState& state,
                                                             std::string_view configured_base_url) {
  auto credential = held_credential(state);
  if (!credential.ok()) return credential.failure();
  auto configured = normalize_managed_gateway_url(configured_base_url);
  if (!configured.ok()) return configured.failure();
  if (*configured == credential->gateway_base_url) return credential;
  state.log("WARN", "AI managed gateway mismatch configuredGateway=" + endpoint_log_label(*configured) +
                        " credentialGateway=" + endpoint_log_label(credential->gateway_base_url) +
                        " credentialVersion=" + std::to_string(credential->credential_version) + " " +
                        credential->connection.value_or("connection=none"));
  return fail(std::string(kGatewayMismatch));
}

}  // namespace mirel::managed_ai
