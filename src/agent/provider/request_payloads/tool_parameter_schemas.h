#pragma once
// JSON Schemas of the arguments of every tool the model may be offered: the
// catalogue's workspace tools and the two provider-native agent actions.

#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "base/result.h"

namespace mirel::provider {

// The parameter schema of a catalogue tool (exact, case-sensitive name). Host
// UI tools answer with the host UI action schema; every other catalogue tool
// with an object schema. A name outside the catalogue is a programming error:
// "Missing native workspace tool schema for {name}".
Result<mirel::json::Value> tool_parameter_schema(std::string_view name);

// Arguments of `delegate_subagents`: one to four tasks, each with a prompt.
mirel::json::Value delegate_subagents_schema();

// Arguments of `request_user_choice`: a question, two to four options and the
// recommended option's id.
mirel::json::Value request_user_choice_schema();

// The knowledge categories offered by `mirel_knowledge_search` (they must
// match the knowledge service's own category names).
const std::vector<std::string>& knowledge_search_scopes();

}  // namespace mirel::provider
