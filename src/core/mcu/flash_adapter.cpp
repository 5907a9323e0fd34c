#include "core/mcu/flash_adapter.h"

#include <string>

namespace mirel::mcu {

Status resolve_mirel_flash_adapter(std::string_view plugin_id, std::string_view /*adapter_id*/) {
  if (plugin_id != kOfficialFlashPluginId) return fail("Mirel flash executable adapters are reserved for the official plugin");
  return fail("Plugin `" + std::string(plugin_id) + "` is not installed");
}

}  // namespace mirel::mcu
