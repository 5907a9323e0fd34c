#include "core/model_service/service_settings.h"

#include <cstdlib>

namespace mirel::model_service {
namespace {

std::string setting(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string update_service_address() { return setting("MIREL_AI_UPDATE_SERVICE_URL"); }
std::string model_catalog_source_address() { return setting("MIREL_AI_MODEL_CATALOG_SOURCE"); }
std::string pricing_catalog_source_address() { return setting("MIREL_AI_PRICING_CATALOG_SOURCE"); }

// Only compared with request hosts; never contacted by this module.
std::string public_openai_host() { return setting("MIREL_AI_PUBLIC_OPENAI_HOST", "api.openai.com"); }
std::string public_deepseek_host() { return setting("MIREL_AI_PUBLIC_DEEPSEEK_HOST", "api.deepseek.com"); }
std::string public_anthropic_host() { return setting("MIREL_AI_PUBLIC_ANTHROPIC_HOST", "api.anthropic.com"); }

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

}  // namespace mirel::model_service
