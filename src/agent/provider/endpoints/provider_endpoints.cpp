#include "agent/provider/endpoints/provider_endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include "base/utf.h"
#include "core/managed_ai/managed_gateway_access.h"

namespace mirel::provider {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kPlainHttpRefusal =
    "Provider credential cannot be sent over plain http:// to a non-loopback host. Use an https:// base URL.";

constexpr std::string_view kCredentialControlCharacter =
    "The API key contains a line break or another control character and was not sent. Enter the key again.";

std::string_view trim(std::string_view text) { return mirel::trim_unicode_whitespace(text); }

// Addresses that never leave the user's machine or local network: loopback, private (RFC 1918),
// link-local and, for IPv6, unique-local. An IPv4 address mapped into IPv6 counts as itself.
bool is_own_network_ipv4(std::uint32_t address) {
  const auto in = [address](std::uint32_t network, int bits) { return (address >> (32 - bits)) == (network >> (32 - bits)); };
  return in(0x7F000000u, 8) || in(0x0A000000u, 8) || in(0xAC100000u, 12) || in(0xC0A80000u, 16) ||
         in(0xA9FE0000u, 16);
}

bool is_own_network_ipv6(const in6_addr& address) {
  const unsigned char* b = address.s6_addr;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::equal(b, b + 16, kLoopback)) return true;
  if ((b[0] & 0xFE) == 0xFC) return true;                 // fc00::/7 unique-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10 link-local
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(b, b + 12, kMapped)) {
    return is_own_network_ipv4((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15]);
  }
  return false;
}

bool ends_with_label(std::string_view host, std::string_view suffix) {
  return host.size() > suffix.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] == '.';
}

// A host (lower case, IPv6 without brackets) that plain http may carry a credential to. IPv4 is
// read the way the resolver reads it (inet_aton: "10.1", "0x7f.1", "167772161"), so a public
// address written in a short form is not mistaken for a single-label name.
bool is_own_network_host(std::string_view host_text) {
  const std::string host(host_text);
  if (host.empty()) return false;
  in_addr v4{};
  if (::inet_aton(host.c_str(), &v4) != 0) return is_own_network_ipv4(ntohl(v4.s_addr));
  in6_addr v6{};
  std::string v6_text = host.substr(0, host.find('%'));  // a zone index ("fe80::1%eth0")
  if (::inet_pton(AF_INET6, v6_text.c_str(), &v6) == 1) return is_own_network_ipv6(v6);
  if (host == "localhost") return true;
  std::string_view name = host;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.find_first_of(":[]") != std::string_view::npos) return false;
  if (name.find('.') == std::string_view::npos) return true;  // a single label: resolved on the local network
  for (std::string_view suffix : {"local", "lan", "internal", "home.arpa"}) {
    if (ends_with_label(name, suffix)) return true;
  }
  return false;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length of the Unicode white-space character at `i`, 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  if (is_ascii_space(text[i])) return 1;
  auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return 0;
  std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  std::string_view candidate = text.substr(i, length);
  return trim(candidate).empty() ? candidate.size() : 0;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

const std::string& ProviderEndpoints::for_api(ApiKind api) const {
  switch (api) {
    case ApiKind::OpenAiChat: return chat_completions_url;
    case ApiKind::OpenAiResponses: return responses_url;
    case ApiKind::AnthropicMessages: return messages_url;
  }
  return chat_completions_url;
}

Result<HostPort> split_host_port(std::string_view authority, std::string_view scheme) {
  std::uint16_t default_port = scheme == "https" ? 443 : 80;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("IPv6 host must be enclosed in brackets");
    HostPort result{std::string(authority.substr(1, close - 1)), default_port};
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() == ':') {
      auto port = parse_port(rest.substr(1));
      if (!port) return fail("Port is invalid");
      result.port = *port;
    }
    return result;
  }
  auto colons = std::count(authority.begin(), authority.end(), ':');
  if (colons >= 2) return fail("IPv6 host must be enclosed in brackets");
  if (colons == 1) {
    auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    std::string_view port_text = authority.substr(colon + 1);
    if (host.empty() || port_text.empty()) return fail("Host or port is invalid");
    auto port = parse_port(port_text);
    if (!port) return fail("Port is invalid");
    return HostPort{std::string(host), *port};
  }
  return HostPort{std::string(authority), default_port};
}

Result<ProviderEndpoints> provider_endpoint_urls(std::string_view base_url) {
  std::string_view text = trim(base_url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.find_first_of("?#") != std::string_view::npos) return fail("Base URL cannot contain query or fragment");
  auto separator = text.find("://");
  if (separator == std::string_view::npos) return fail("Base URL must include http:// or https://");
  std::string_view scheme = text.substr(0, separator);
  if (scheme != "http" && scheme != "https") return fail("Base URL must use http or https");
  std::string_view rest = text.substr(separator + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (authority.empty()) return fail("Base URL host is required");
  if (authority.find('@') != std::string_view::npos) return fail("Base URL cannot contain embedded credentials");
  auto host_port = split_host_port(authority, scheme);
  if (!host_port) return host_port.failure();

  std::vector<std::string_view> segments;
  if (slash != std::string_view::npos) {
    std::string_view path = rest.substr(slash);
    std::size_t start = 0;
    while (start <= path.size()) {
      auto end = path.find('/', start);
      std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (!segment.empty()) segments.push_back(segment);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  if (segments.size() >= 2 && segments[segments.size() - 2] == "chat" && segments.back() == "completions") {
    segments.resize(segments.size() - 2);
  } else if (!segments.empty() && (segments.back() == "messages" || segments.back() == "responses")) {
    segments.pop_back();
  }
  std::string normalised_path;
  if (segments.empty()) {
    normalised_path = "/v1";
  } else {
    for (std::string_view segment : segments) {
      normalised_path += '/';
      normalised_path += segment;
    }
  }
  ProviderEndpoints endpoints;
  endpoints.base_url = std::string(scheme) + "://" + std::string(authority) + normalised_path;
  endpoints.models_url = endpoints.base_url + "/models";
  endpoints.chat_completions_url = endpoints.base_url + "/chat/completions";
  endpoints.responses_url = endpoints.base_url + "/responses";
  endpoints.messages_url = endpoints.base_url + "/messages";
  return endpoints;
}

Result<std::string> require_non_blank_text(const std::optional<std::string>& text, std::string_view message) {
  if (!text) return fail(std::string(message));
  std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return fail(std::string(message));
  return std::string(trimmed);
}

std::string redact_provider_secrets(std::string_view text, const std::optional<std::string>& secret) {
  std::string out(text);
  if (secret && !secret->empty()) {
    std::size_t at = 0;
    while ((at = out.find(*secret, at)) != std::string::npos) {
      out.replace(at, secret->size(), kRedacted);
      at += kRedacted.size();
    }
  }
  // Every bearer token goes, not only the first: texts such as echoed
  // request headers may hold several.
  std::size_t search = 0;
  while (true) {
    std::size_t found = std::string::npos;
    for (std::size_t i = search; i + 7 <= out.size(); ++i) {
      static constexpr std::string_view kBearer = "bearer ";
      bool match = true;
      for (std::size_t k = 0; k < kBearer.size(); ++k) {
        char c = out[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kBearer[k]) {
          match = false;
          break;
        }
      }
      if (match) {
        found = i;
        break;
      }
    }
    if (found == std::string::npos) break;
    std::size_t token_start = found + 7;
    std::size_t token_end = token_start;
    while (token_end < out.size() && white_space_at(out, token_end) == 0) ++token_end;
    out.replace(token_start, token_end - token_start, kRedacted);
    search = token_start + kRedacted.size();
  }
  return out;
}

bool credential_may_travel_to(std::string_view url) {
  if (url.substr(0, 8) == "https://") return true;
  if (url.substr(0, 7) != "http://") return false;
  std::string_view rest = url.substr(7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  auto host_port = split_host_port(authority, "http");
  if (!host_port) return false;
  std::string host = host_port->host;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return is_own_network_host(host);
}

Result<RequestCredential> resolve_request_credential(const std::optional<std::string>& api_key, std::string_view url,
                                                     managed_ai::ManagedAiCredentialState& state) {
  std::optional<std::string_view> key;
  if (api_key) key = *api_key;
  auto resolved = managed_ai::resolve_managed_ai_request_credential(state, key, url);
  if (!resolved) return resolved.failure();
  RequestCredential credential;
  if (resolved->api_key) credential.key = std::string(resolved->api_key->reveal());
  if (resolved->client_identity) {
    credential.identity_headers = managed_ai::client_identity_headers(*resolved->client_identity);
    credential.client_identity = resolved->client_identity->user_agent;
  }
  return credential;
}

Result<RequestCredential> resolve_request_credential(const std::optional<std::string>& api_key, std::string_view url) {
  return resolve_request_credential(api_key, url, *managed_ai::ManagedAiCredentialState::shared());
}

Result<RequestCredential> apply_client_identity_headers(std::vector<http::Header>& headers,
                                                        const std::optional<std::string>& api_key,
                                                        std::string_view url) {
  auto credential = resolve_request_credential(api_key, url);
  if (!credential) return credential.failure();
  for (const auto& [name, value] : credential->identity_headers) headers.push_back({name, value, false});
  return credential;
}

Status add_auth_headers(std::vector<http::Header>& headers, ApiKind api, AuthStyle style,
                        const std::optional<std::string>& credential, bool send_blank, std::string_view url) {
  bool send = credential.has_value() && (send_blank || !trim(*credential).empty());
  if (style == AuthStyle::by_api_kind && api == ApiKind::AnthropicMessages) {
    headers.push_back({"anthropic-version", "2023-06-01", false});
  }
  if (!send) return {};
  if (!credential_may_travel_to(url)) return fail(std::string(kPlainHttpRefusal));
  // A line break in a key would start a header of its own; the key is never quoted back.
  if (!http::is_valid_header_value(*credential)) return fail(std::string(kCredentialControlCharacter));
  if (style == AuthStyle::by_api_kind && api == ApiKind::AnthropicMessages) {
    headers.push_back({"x-api-key", *credential, true});
  } else {
    headers.push_back({"authorization", "Bearer " + *credential, true});
  }
  return {};
}

Result<http::Request> streamed_provider_request(ApiKind api, std::string_view url, const RequestCredential& credential,
                                                std::string body) {
  http::Request request;
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {{"accept", "text/event-stream", false}, {"content-type", "application/json", false}};
  for (const auto& [name, value] : credential.identity_headers) request.headers.push_back({name, value, false});
  MIREL_TRY(add_auth_headers(request.headers, api, AuthStyle::by_api_kind, credential.key, true, url));
  request.body = std::move(body);
  return request;
}

Result<std::shared_ptr<http::Client>> shared_provider_http_client() {
  static Result<std::shared_ptr<http::Client>> client = [] () -> Result<std::shared_ptr<http::Client>> {
    http::ClientOptions options;
    options.connect_timeout = std::chrono::seconds(30);
    options.read_timeout = std::chrono::seconds(300);
    options.overall_timeout = std::chrono::milliseconds(0);
    options.pooled_idle = std::chrono::seconds(300);
    options.tcp_keepalive = std::chrono::seconds(30);
    auto created = http::Client::create(options);
    if (!created) return fail("Unable to create provider client: " + created.error().message);
    return created;
  }();
  return client;
}

}  // namespace mirel::provider
