#pragma once
// JSON helpers shared by the session history view, run segments and runtime event projection.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/value.h"
#include "core/json/value_equality.h"

namespace mirel::agent {

// Writes `value` under `key` when present; an absent value leaves the object as it is.
void insert_optional_string(json::Value& object, std::string_view key, const std::optional<std::string>& value);

using json::json_values_equal;

// Whether the earlier message's `runtimeHistory` is an element-wise prefix of the later one's
// (a missing or non-array history counts as empty).
bool runtime_history_is_prefix(const json::Value& earlier, const json::Value& later);

// The display text of a JSON read or write error.
std::string json_error_text(Error error);

}  // namespace mirel::agent
