#include "agent/provider/models_and_urls/provider_hooks.h"

#include "core/agent_config/bundled_provider.h"
#include "core/managed_ai/managed_route_logs.h"

namespace mirel::provider {

void install_managed_provider_migration_log() {
  agent_config::set_managed_provider_migration_reporter(
      [](std::string_view before, const std::optional<std::string>& after) {
        std::optional<std::string_view> after_text;
        if (after) after_text = *after;
        managed_ai::log_managed_provider_migration(before, after_text);
      });
}

}  // namespace mirel::provider
