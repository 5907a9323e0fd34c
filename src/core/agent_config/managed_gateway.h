#pragma once
// The managed AI gateway as the configuration sees it: its two base URLs (the
// current one and the legacy one, only recognised) and the retired credential tag.
//
// Both URLs are deployment settings, not built-in hosts: they come from
// MIREL_AI_MANAGED_GATEWAY_URL and MIREL_AI_LEGACY_GATEWAY_URL and default to
// names under ".invalid", which never resolve, so nothing leaves the machine
// unless the installation says where the gateway is. Values must be absolute
// HTTPS URLs in serialised form with the path "/v1" and no trailing slash.

#include <string>
#include <string_view>

namespace mirel::agent_config {

std::string managed_gateway_base_url();
std::string legacy_managed_gateway_base_url();

// True when `text`, trimmed, is the managed credential tag. Only the tag's
// SHA-256 digest is built in.
bool is_managed_credential_tag(std::string_view text);

}  // namespace mirel::agent_config
