#include "commands/provider_test/provider_test_commands.h"

#include "agent/provider/provider_checks/provider_checks.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {

Status register_provider_test_commands(CommandRegistry& registry) {
  // Runs within the call: its 3-second time-out bounds the wait. Never an error once the
  // configuration reads.
  MIREL_TRY(registry.add_sync("ai_test_connection", make_glue([](const mirel::json::Value& config) -> Result<mirel::json::Value> {
    auto decoded = json::decode<agent::AiProviderConfig>(config);
    if (!decoded) return fail(detail::invalid_args("config", "ai_test_connection", decoded.error().message));
    return json::encode(provider::ai_test_connection(*decoded));
  }, json_object("config"))));
  return {};
}

}  // namespace mirel::commands
