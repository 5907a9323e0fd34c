#include "commands/launch/launch_commands.h"

#include "commands/dispatch/dispatch_commands.h"
#include "commands/dispatch/glue.h"
#include "core/launch/launch_paths.h"
#include "core/webview_health/main_webview_health.h"

namespace mirel::commands {
namespace {

mirel::json::Value text_or_null(const std::optional<std::string>& value) {
  return value ? mirel::json::Value(*value) : mirel::json::Value(nullptr);
}

}  // namespace

Status register_launch_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_sync("startup_workspace_path", make_glue([] {
    return text_or_null(launch::startup_workspace_path(process_command_line()));
  })));
  MIREL_TRY(registry.add_sync("take_pending_secondary_workspace_path", make_glue([] {
    return text_or_null(launch::take_pending_secondary_workspace_path());
  })));
  MIREL_TRY(registry.add_sync("take_pending_secondary_file_paths", make_glue([] {
    return launch::take_pending_secondary_file_paths();
  })));
  MIREL_TRY(registry.add_sync("system_device_name", make_glue([] {
    return text_or_null(launch::system_device_name());
  })));
  MIREL_TRY(registry.add_sync("main_webview_heartbeat", make_glue([](std::uint64_t sequence, bool active) {
    return webview_health::main_webview_heartbeat(sequence, active);
  }, u64("sequence"), boolean("active"))));
  return {};
}

}  // namespace mirel::commands
