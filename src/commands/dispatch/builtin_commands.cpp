#include "commands/dispatch/builtin_commands.h"

#include "commands/ai_config/ai_config_commands.h"
#include "commands/diagnostic_log/diagnostic_log_commands.h"
#include "commands/dispatch/dispatch_commands.h"
#include "commands/generations/generation_commands.h"
#include "commands/launch/launch_commands.h"
#include "commands/managed_ai/managed_ai_commands.h"
#include "commands/provider_test/provider_test_commands.h"
#include "commands/usage_statistics/usage_statistics_commands.h"

namespace mirel::commands {

Status register_builtin_commands(CommandRegistry& registry) {
  MIREL_TRY(register_dispatch_commands(registry));
  MIREL_TRY(register_ai_config_commands(registry));
  MIREL_TRY(register_launch_commands(registry));
  MIREL_TRY(register_managed_ai_commands(registry));
  MIREL_TRY(register_diagnostic_log_commands(registry));
  MIREL_TRY(register_provider_test_commands(registry));
  MIREL_TRY(register_usage_statistics_commands(registry));
  MIREL_TRY(register_generation_commands(registry));
  return {};
}

}  // namespace mirel::commands
