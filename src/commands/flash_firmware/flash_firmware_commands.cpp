#include "commands/flash_firmware/flash_firmware_commands.h"

#include <string>

#include "commands/dispatch/glue.h"
#include "core/mcu/flash_adapter.h"

namespace mirel::commands {

Result<mcu::FlashFirmwareScan> discover_mirel_flash_firmware(std::string_view plugin_id, std::string_view adapter_id,
                                                             std::string_view workspace,
                                                             const FlashAdapterResolver& resolve_adapter) {
  MIREL_TRY(resolve_adapter(plugin_id, adapter_id));
  return mcu::scan_flash_firmware_candidates(workspace);
}

Status register_flash_firmware_commands(CommandRegistry& registry) {
  return registry.add_async(
      "mirel_flash_discover_firmware",
      make_glue(
          [](const std::string& plugin_id, const std::string& adapter_id, const std::string& workspace) {
            return discover_mirel_flash_firmware(plugin_id, adapter_id, workspace, &mcu::resolve_mirel_flash_adapter);
          },
          text("pluginId"), text("adapterId"), text("workspacePath")),
      Placement::blocking_pool);
}

}  // namespace mirel::commands
