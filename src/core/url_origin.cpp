#include "core/url_origin.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <tuple>

#include "base/ascii.h"

namespace mirel {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::optional<Origin> origin_of(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(url.get(), CURLUPART_HOST, 0);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{ascii_lowercase(*scheme), ascii_lowercase(*host), *port};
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
