#pragma once
// Verified reading of the frozen text of a tool result: the exact text the
// model saw, stored beside the full result with its SHA-256, handed out only
// while it still describes the stored result.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "base/result.h"

namespace mirel::agent {


// Without a stored projection, the compact JSON of `full_result`; otherwise
// the stored text after its version, hash, identity and content checks.
Result<std::string> read_frozen_tool_result_projection(const mirel::json::Value& full_result,
                                                       const std::optional<mirel::json::Value>& projection,
                                                       std::string_view tool_call_id);

// {version 2, text, sha256} of a tool result value after its identity check for the call.
Result<mirel::json::Value> freeze_tool_result_projection(std::string_view tool_call_id, const mirel::json::Value& tool_result);

// True when the stored projection is intact (current version, digest right, text is JSON) but
// disagrees with the recorded result: identity, no single full result, or a different element.
bool projection_conflicts_with_result(const mirel::json::Value& full_result, const mirel::json::Value& projection,
                                      std::string_view tool_call_id);

}  // namespace mirel::agent
