#pragma once
// Identity helpers of the turn runtime: the fingerprint of a JSON value in its canonical form
// (the loop guard recognises a repeated action by it) and the tool calls that a recorded
// workspace-tool request names (how earlier rounds' calls are found again).

#include <string>
#include <vector>

#include "agent/records/runtime_history.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// Values already keep object members in ascending byte order of their keys, so the canonical
// value is an exact copy; the canonical text is core/json's canonical form.
inline json::Value canonicalize_json_value(const json::Value& value) { return value; }

// Lower-case hex SHA-256 of the canonical text, or "Unable to serialize Agent loop fingerprint: …".
Result<std::string> canonical_json_fingerprint(const json::Value& value);

// The calls of a workspace-tool request payload: the readable elements of `calls` when it is an
// array, else of `toolCalls`, else one call from `toolName`/`id`/`arguments`, else none.
std::vector<WorkspaceToolCall> recorded_tool_calls(const json::Value& payload);

}  // namespace mirel::agent
