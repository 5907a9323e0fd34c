#include "commands/web_search/web_search_commands.h"

#include "agent/web_search/web_search_broker.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {

WebSearchBrokerTestResult ai_test_web_search_broker(const agent::AiProviderConfig& config) {
  agent::BrokerHealth health = agent::check_web_search_broker_health(config.web_search_broker);
  return {health.ok, std::move(health.message)};
}

Status register_web_search_commands(CommandRegistry& registry) {
  // Runs within the call: its 5-second time-out bounds the wait.
  MIREL_TRY(registry.add_sync("ai_test_web_search_broker",
                              make_glue(&ai_test_web_search_broker, record<agent::AiProviderConfig>("config"))));
  return {};
}

}  // namespace mirel::commands
