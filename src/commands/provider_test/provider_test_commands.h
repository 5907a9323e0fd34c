#pragma once
// The provider check commands of the AI settings screen.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

Status register_provider_test_commands(CommandRegistry& registry);

}  // namespace mirel::commands
