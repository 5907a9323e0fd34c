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

// The sessions code still has an older equality of its own under this name in
// the enclosing namespace; this one is the exact rule and the one to keep.
namespace exact {

// Equality by meaning: integers by mathematical value, floats by IEEE
// equality, an integer and a float only when the float is integral, within
// [-2^63, 2^64) and the same number (so 9007199254740993 is not
// 9007199254740992.0); arrays in order; objects by key, any order.
bool json_values_equal(const ::mirel::json::Value& a, const ::mirel::json::Value& b);

}  // namespace exact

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
