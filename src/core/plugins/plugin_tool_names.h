#pragma once
// The model-facing function name of a plugin tool: "plugin_", the first 40 characters of
// "<plugin id>_<tool key>" with every character other than 0-9 and a-z written as "_", then "_"
// and the FNV-1a hash of the unsanitized key, so keys that sanitize alike still differ. At most
// 64 characters of [0-9a-z_]. Computed again wherever it is needed, never parsed back.

#include <string>
#include <string_view>

namespace mirel {

std::string plugin_tool_function_name(std::string_view plugin_id, std::string_view tool_key);

// The key of an agent report contribution's tool: "agent_report_" + its id.
std::string agent_report_tool_key(std::string_view contribution_id);

}  // namespace mirel
