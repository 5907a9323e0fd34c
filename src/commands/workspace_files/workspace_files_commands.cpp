#include "commands/workspace_files/workspace_files_commands.h"

#include "commands/dispatch/glue.h"
#include "core/workspace_files/directory_listing.h"
#include "core/workspace_files/workspace_watcher.h"

namespace mirel::commands {

Status register_workspace_files_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_async("list_dir", make_glue([](const std::string& path) {
    return workspace_files::list_directory(path);
  }, text("path")), Placement::blocking_pool));
  // The watcher outlives the call: its events go to every window through the caller's sink.
  MIREL_TRY(registry.add_sync("start_workspace_watcher", make_glue([](const std::string& path, CommandContext context) {
    return workspace_files::start_workspace_watcher(
        path, [sink = context.sink](std::string_view event, const std::string& payload) {
          sink->emit_event(event, payload, "");
        });
  }, text("path"), commands::context()), Placement::blocking_pool));
  MIREL_TRY(registry.add_sync("stop_workspace_watcher", make_glue([] {
    return workspace_files::stop_workspace_watcher();
  }), Placement::blocking_pool));
  return {};
}

}  // namespace mirel::commands
