#include "core/url_origin.h"

#include "core/web_url.h"

namespace mirel {

bool same_url_origin(std::string_view a, std::string_view b) {
  auto first = parse_web_url(a);
  auto second = parse_web_url(b);
  // Without a known default port an address written without one has no origin to compare.
  if (!first || !second || !first->port_or_default()) return false;
  return first->scheme == second->scheme && first->host == second->host &&
         first->port_or_default() == second->port_or_default();
}

bool McpRegistryRedirectPolicy::should_follow(const std::vector<std::string>& visited, std::string_view next) const {
  return visited.size() <= 3 && same_url_origin(registry_url_, next);
}

}  // namespace mirel
