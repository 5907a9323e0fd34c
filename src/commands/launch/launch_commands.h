#pragma once
// Commands of the application shell that need no window: the folder and files
// named at launch, what a second launch handed over, the computer's name, and
// the main page's heartbeat.

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

Status register_launch_commands(CommandRegistry& registry);

}  // namespace mirel::commands
