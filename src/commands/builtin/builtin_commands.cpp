#include "commands/builtin/builtin_commands.h"

#include <future>
#include <memory>

#include "commands/account_credentials/account_credential_commands.h"
#include "commands/ai_config/ai_config_commands.h"
#include "commands/diagnostic_log/diagnostic_log_commands.h"
#include "commands/dispatch/dispatch_commands.h"
#include "commands/files/image_file_commands.h"
#include "commands/flash_firmware/flash_firmware_commands.h"
#include "commands/generations/generation_commands.h"
#include "commands/launch/launch_commands.h"
#include "commands/managed_ai/managed_ai_commands.h"
#include "commands/network_profile/network_profile_commands.h"
#include "commands/patch/patch_commands.h"
#include "commands/provider_test/provider_test_commands.h"
#include "commands/web_search/web_search_commands.h"
#include "commands/session_images/session_image_commands.h"
#include "commands/text_file_save/text_file_save_commands.h"
#include "commands/sessions/session_commands.h"
#include "commands/usage_statistics/usage_statistics_commands.h"
#include "commands/workspace_files/workspace_files_commands.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::commands {

Status register_builtin_commands(CommandRegistry& registry) {
  MIREL_TRY(register_dispatch_commands(registry));
  MIREL_TRY(register_ai_config_commands(registry));
  MIREL_TRY(register_launch_commands(registry));
  MIREL_TRY(register_managed_ai_commands(registry));
  MIREL_TRY(register_diagnostic_log_commands(registry));
  MIREL_TRY(register_provider_test_commands(registry));
  MIREL_TRY(register_web_search_commands(registry));
  MIREL_TRY(register_image_file_commands(registry));
  MIREL_TRY(register_patch_commands(registry));
  MIREL_TRY(register_workspace_files_commands(registry));
  MIREL_TRY(register_session_image_commands(registry));
  MIREL_TRY(register_usage_statistics_commands(registry));
  MIREL_TRY(register_generation_commands(registry));
  MIREL_TRY(register_network_profile_commands(registry));
  MIREL_TRY(register_text_file_save_commands(registry));
  MIREL_TRY(register_flash_firmware_commands(registry));
  MIREL_TRY(register_account_credential_commands(registry));
  MIREL_TRY(register_session_commands(registry));
  return {};
}

CommandRegistry& command_registry() {
  static CommandRegistry* registry = [] {
    auto* built = new CommandRegistry();
    Status registered = register_builtin_commands(*built);
    if (!registered) {
      write_diagnostic_log("ERROR", "Command registration failed: " + registered.error().message);
    }
    return built;
  }();
  return *registry;
}

bool dispatch_command(std::string name, CommandPayload payload, CommandContext context,
                      Responder respond) {
  return command_registry().dispatch(
      Invocation{std::move(name), std::move(payload), std::move(context), std::move(respond)});
}

CommandAnswer invoke_command(std::string name, CommandPayload payload, CommandContext context) {
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto future = promise->get_future();
  std::string shown = name;
  bool handled = dispatch_command(std::move(name), std::move(payload), std::move(context),
                                  [promise](CommandAnswer answer) { promise->set_value(std::move(answer)); });
  if (!handled) return CommandAnswer::error(command_not_found_message(shown));
  return future.get();
}

}  // namespace mirel::commands
