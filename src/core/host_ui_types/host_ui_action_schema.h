#pragma once
// The closed catalogue of the nine host UI actions and the JSON Schema of each
// action's arguments. The agent's host UI tools are offered to the model with
// exactly these schemas (the agent variant); plugins use the plugin variant.

#include <optional>
#include <string_view>

#include "core/json/value.h"

namespace mirel {

// The schema of `action`, or nothing when it is not one of the nine actions.
// The two variants differ in `show_diff.source` and in `reveal_task_output`.
std::optional<mirel::json::Value> host_ui_action_schema(std::string_view action, bool plugin_variant);

}  // namespace mirel
