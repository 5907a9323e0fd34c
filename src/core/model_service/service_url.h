#pragma once
// Absolute URLs as the usage statistics and the catalogs read them (through
// libcurl's URL parser): the parts, the effective port and the serialized form.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::model_service {

struct ServiceUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  std::string port;    // as written; empty when the URL gives none
  std::string path;    // "/" at least for http(s)
  std::string query;   // without "?"; empty when none
  std::string fragment;
  bool has_user = false;
  bool has_password = false;

  // The explicit port, else the scheme's default (80 for http and ws, 443 for https and wss; 0 otherwise).
  std::uint32_t effective_port() const;
  // scheme "://" host [":" port when it is not the default] path ["?" query] ["#" fragment].
  std::string serialize() const;
};

// Fails with the parser's own error text.
Result<ServiceUrl> parse_service_url(std::string_view text);

}  // namespace mirel::model_service
