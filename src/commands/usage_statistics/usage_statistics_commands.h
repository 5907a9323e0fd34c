#pragma once
// IPC commands of the usage statistics panel (account, overview, period query, prices) and of
// the model catalog and pricing caches. The usage and pricing commands answer only the main
// window; the catalog commands any window.

#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// "Usage statistics are available only in the main window"
inline constexpr std::string_view kUsageMainWindowOnly = "Usage statistics are available only in the main window";

Status register_usage_statistics_commands(CommandRegistry& registry);

}  // namespace mirel::commands
