#pragma once
// Registers every command family that has bodies. A new family adds one call in
// builtin_commands.cpp.

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// Fails on the first registration that the registry refuses (a programming error).
Status register_builtin_commands(CommandRegistry& registry);

}  // namespace mirel::commands
