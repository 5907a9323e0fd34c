#include "core/model_service/service_url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/ascii.h"

namespace mirel::model_service {
namespace {

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::uint32_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

}  // namespace

std::uint32_t ServiceUrl::effective_port() const {
  if (port.empty()) return default_port(scheme);
  return static_cast<std::uint32_t>(std::stoul(port));
}

std::string ServiceUrl::serialize() const {
  std::string text = scheme + "://" + host;
  if (!port.empty() && effective_port() != default_port(scheme)) text += ":" + port;
  text += path;
  if (!query.empty()) text += "?" + query;
  if (!fragment.empty()) text += "#" + fragment;
  return text;
}

Result<ServiceUrl> parse_service_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return fail("out of memory");
  std::string owned(text);
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  ServiceUrl parsed;
  parsed.scheme = ascii_lowercase(part(url.get(), CURLUPART_SCHEME).value_or(""));
  parsed.host = ascii_lowercase(part(url.get(), CURLUPART_HOST).value_or(""));
  parsed.port = part(url.get(), CURLUPART_PORT).value_or("");
  parsed.path = part(url.get(), CURLUPART_PATH).value_or("/");
  if (parsed.path.empty()) parsed.path = "/";
  parsed.query = part(url.get(), CURLUPART_QUERY).value_or("");
  parsed.fragment = part(url.get(), CURLUPART_FRAGMENT).value_or("");
  parsed.has_user = part(url.get(), CURLUPART_USER).has_value();
  parsed.has_password = part(url.get(), CURLUPART_PASSWORD).has_value();
  return parsed;
}

}  // namespace mirel::model_service
