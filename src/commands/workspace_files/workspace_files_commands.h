#pragma once
// Commands of the workspace folder: `list_dir` (one folder for the explorer tree) and the
// workspace watcher (`start_workspace_watcher`, `stop_workspace_watcher`), whose changes reach the
// web UI as the event `mirel_ai_workspace_files_changed`.

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

Status register_workspace_files_commands(CommandRegistry& registry);

}  // namespace mirel::commands
