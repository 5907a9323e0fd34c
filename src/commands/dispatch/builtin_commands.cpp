#include "commands/dispatch/builtin_commands.h"

namespace mirel::commands {

Status register_builtin_commands(CommandRegistry& registry) {
  (void)registry;
  return {};
}

}  // namespace mirel::commands
