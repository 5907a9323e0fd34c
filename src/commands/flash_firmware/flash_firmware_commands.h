#pragma once
// `mirel_flash_discover_firmware` {pluginId, adapterId, workspacePath}: the firmware files of the
// workspace that the plugin's flash adapter could program, once the adapter resolves.

#include <functional>
#include <string_view>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "core/mcu/flash_firmware_scan.h"

namespace mirel::commands {

using FlashAdapterResolver = std::function<Status(std::string_view plugin_id, std::string_view adapter_id)>;

Result<mcu::FlashFirmwareScan> discover_mirel_flash_firmware(std::string_view plugin_id, std::string_view adapter_id,
                                                             std::string_view workspace,
                                                             const FlashAdapterResolver& resolve_adapter);

Status register_flash_firmware_commands(CommandRegistry& registry);

}  // namespace mirel::commands
