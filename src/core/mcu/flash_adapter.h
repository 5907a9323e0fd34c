#pragma once
// The flash adapter of a plugin, which every flash command resolves first. Only the official
// flash tool plugin may bring one. The adapter itself comes from the installed plugin inventory;
// while this program keeps none, every plugin counts as not installed.

#include <string_view>

#include "base/result.h"

namespace mirel::mcu {

inline constexpr std::string_view kOfficialFlashPluginId = "mirel_ai.mirel_flashtool";

Status resolve_mirel_flash_adapter(std::string_view plugin_id, std::string_view adapter_id);

}  // namespace mirel::mcu
