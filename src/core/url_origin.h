#pragma once
// Origins of web addresses and the redirect policy of the MCP registry search.

#include <string>
#include <string_view>
#include <vector>

namespace mirel {

// Same scheme, host and effective port. The effective port is the written one,
// else 80 for http and ws, 443 for https and wss, 21 for ftp, else none. Scheme
// and host compare without regard to ASCII case, domains in their ASCII form; two
// addresses without a host have the same host. Unparsable addresses have no
// origin and match nothing.
bool same_url_origin(std::string_view a, std::string_view b);

class McpRegistryRedirectPolicy {
 public:
  explicit McpRegistryRedirectPolicy(std::string registry_url) : registry_url_(std::move(registry_url)) {}

  // `visited` holds every address requested in this chain, the first request's
  // and the one that answered with this redirect included. Follow only while it
  // holds at most three and `next` keeps the registry's origin.
  bool should_follow(const std::vector<std::string>& visited, std::string_view next) const;

 private:
  std::string registry_url_;
};

}  // namespace mirel
