#pragma once
// Verified reading of the frozen text of a tool result: the exact text the
// model saw, stored beside the full result with its SHA-256, handed out only
// while it still describes the stored result.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace mirel::agent {

// Without a stored projection, the compact JSON of `full_result`; otherwise
// the stored text after its version, hash, identity and content checks.
Result<std::string> read_frozen_tool_result_projection(const nlohmann::json& full_result,
                                                       const std::optional<nlohmann::json>& projection,
                                                       std::string_view tool_call_id);

// {version 2, text, sha256} of a tool result value after its identity check for the call.
Result<nlohmann::json> freeze_tool_result_projection(std::string_view tool_call_id, const nlohmann::json& tool_result);

// True when the stored projection is intact (current version, digest right, text is JSON) but
// disagrees with the recorded result: identity, no single full result, or a different element.
bool projection_conflicts_with_result(const nlohmann::json& full_result, const nlohmann::json& projection,
                                      std::string_view tool_call_id);

}  // namespace mirel::agent
