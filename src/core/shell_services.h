#pragma once
// Small list tests the agent runtime, the turn driver and the session history
// view share. None fails: a missing member or another JSON type simply does not match.

#include "core/json/value.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

// True when one entry is exactly "precise_delete_target".
bool has_precise_delete_target(std::span<const std::string> entries);

// True when one entry is an object whose "ok" member is the boolean true.
bool any_entry_ok(std::span<const mirel::json::Value> entries);

// A failed tool result whose value is an object with an "executionStatus"
// member (whatever its value, null included).
bool is_failed_result_with_execution_status(bool success, const mirel::json::Value& value);

// The first result of a turn (in order) for which the test above holds, or null.
template <typename Results, typename SuccessOf, typename ValueOf>
auto find_failed_result_with_execution_status(const Results& results, SuccessOf success_of, ValueOf value_of)
    -> decltype(&*std::begin(results)) {
  for (const auto& result : results) {
    if (is_failed_result_with_execution_status(success_of(result), value_of(result))) return &result;
  }
  return nullptr;
}

// True when `value` is an object in which one of `names` is present and not null.
bool has_any_non_null_member(const mirel::json::Value& value, std::span<const std::string_view> names);

}  // namespace mirel
