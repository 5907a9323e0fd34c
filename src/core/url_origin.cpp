#include "core/url_origin.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/ascii.h"
#include "core/web_url/web_url.h"

namespace mirel {
namespace {

struct Origin {
  std::string scheme;
  std::optional<std::string> host;  // none for addresses without a host (file:///x)
  std::optional<std::string> port;  // the explicit port, else the scheme's default, else none
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// Only these schemes have a default port; every other scheme has none, whatever
// the HTTP client knows of it.
std::optional<std::string> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return std::nullopt;
}

// A domain in its ASCII form, by the UTS #46 processing web addresses use; hosts
// that are no valid domain (and IPv6 literals) are only lower-cased.
std::string host_to_ascii(const std::string& host) {
  std::string lowered = ascii_lowercase(host);
  if (host.empty() || host.front() == '[') return lowered;
  return web_url::domain_to_ascii(host).value_or(lowered);
}

std::optional<Origin> origin_of(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  if (!scheme) return std::nullopt;
  Origin origin;
  origin.scheme = ascii_lowercase(*scheme);
  if (auto host = url_part(url.get(), CURLUPART_HOST, 0)) origin.host = host_to_ascii(*host);
  origin.port = url_part(url.get(), CURLUPART_PORT, 0);
  if (!origin.port) origin.port = default_port(origin.scheme);
  return origin;
}

}  // namespace

bool same_url_origin(std::string_view a, std::string_view b) {
  auto first = origin_of(a);
  auto second = origin_of(b);
  return first && second && *first == *second;
}

bool McpRegistryRedirectPolicy::should_follow(const std::vector<std::string>& visited, std::string_view next) const {
  return visited.size() <= 3 && same_url_origin(registry_url_, next);
}

}  // namespace mirel
