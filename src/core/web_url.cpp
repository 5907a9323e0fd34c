#include "core/web_url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// What a browser feeds the parser: outer controls and spaces stripped, tabs and line breaks gone.
std::string cleaned_input(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> WebUrl::port_or_default() const {
  return port ? port : default_port_of(scheme);
}

std::string WebUrl::serialize() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) {
      out += ':';
      out += password;
    }
    out += '@';
  }
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
  std::string input = cleaned_input(text);
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  // The URL Standard percent-encodes spaces and other unsafe bytes instead of refusing them.
  constexpr unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), flags) != CURLUE_OK) return std::nullopt;

  WebUrl url;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  url.scheme = ascii_lowercase(*scheme);
  url.host = ascii_lowercase(*host);
  url.username = url_part(handle.get(), CURLUPART_USER).value_or("");
  url.password = url_part(handle.get(), CURLUPART_PASSWORD).value_or("");
  if (auto port = url_part(handle.get(), CURLUPART_PORT)) {
    std::uint16_t number = 0;  // curl accepts only digits up to 65535
    if (std::from_chars(port->data(), port->data() + port->size(), number).ec != std::errc{}) return std::nullopt;
    if (default_port_of(url.scheme) != number) url.port = number;
  }
  url.path = url_part(handle.get(), CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path.push_back('/');

  // Presence is read from the text: curl drops an empty query or fragment. A "#" always starts the
  // fragment and a "?" before it always starts the query, wherever they stand.
  std::string_view rest = input;
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = url_part(handle.get(), CURLUPART_FRAGMENT).value_or("");
    rest = rest.substr(0, hash);
  }
  if (rest.find('?') != std::string_view::npos) {
    url.query = url_part(handle.get(), CURLUPART_QUERY).value_or("");
  }
  return url;
}

std::optional<std::string> plain_web_url_text(std::string_view text) {
  auto url = parse_web_url(trim_unicode_whitespace(text));
  if (!url || !url->username.empty() || !url->password.empty() || url->query || url->fragment) return std::nullopt;
  return std::string(without_trailing_slashes(url->serialize()));
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace mirel
