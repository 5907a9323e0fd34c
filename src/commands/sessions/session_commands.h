#pragma once
// The session store commands of the web UI: reads and writes of a workspace's sessions, each run
// once on the blocking pool.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

Status register_session_commands(CommandRegistry& registry);

// Runs `glue`; an exception that escapes it answers `label` followed by its description.
CommandGlue with_failure_label(std::string label, CommandGlue glue);

}  // namespace mirel::commands
