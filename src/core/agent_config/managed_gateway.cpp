#include "core/agent_config/managed_gateway.h"

#include <cstdlib>

#include "core/agent_config/config_io.h"

namespace mirel::agent_config {
namespace {

constexpr std::string_view kManagedCredentialTagDigest =
    "c4801dbd631c5511e923b54d63dac7cfde990d594ed8a1c99772147568fc392b";

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string managed_gateway_base_url() {
  return setting("MIREL_AI_MANAGED_GATEWAY_URL", "https://ai-gateway.mirel.invalid/v1");
}

std::string legacy_managed_gateway_base_url() {
  return setting("MIREL_AI_LEGACY_GATEWAY_URL", "https://gateway.mirel.invalid/v1");
}

bool is_managed_credential_tag(std::string_view text) {
  return sha256_hex(trim_unicode(text)) == kManagedCredentialTagDigest;
}

}  // namespace mirel::agent_config
