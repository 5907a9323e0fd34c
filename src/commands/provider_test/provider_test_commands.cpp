#include "commands/provider_test/provider_test_commands.h"

#include "agent/provider/provider_checks/provider_checks.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {

Status register_provider_test_commands(CommandRegistry& registry) {
  // Runs within the call: its 3-second time-out bounds the wait. Never an error once the
  // configuration reads.
  MIREL_TRY(registry.add_sync("ai_test_connection", make_glue(&provider::ai_test_connection,
                                                              record<agent::AiProviderConfig>("config"))));
  // Network work with time-outs of up to 30 seconds: off the runtime threads.
  MIREL_TRY(registry.add_async("ai_fetch_provider_models",
                               make_glue(&provider::fetch_provider_models, text("baseUrl"), text("apiKey")),
                               Placement::blocking_pool));
  MIREL_TRY(registry.add_async("ai_test_model",
                               make_glue(&provider::run_model_test, record<agent::AiProviderConfig>("config")),
                               Placement::blocking_pool));
  return {};
}

}  // namespace mirel::commands
