#include "core/shell_services.h"

#include <algorithm>

namespace mirel {

bool has_precise_delete_target(std::span<const std::string> entries) {
  return std::find(entries.begin(), entries.end(), "precise_delete_target") != entries.end();
}

bool any_entry_ok(std::span<const mirel::json::Value> entries) {
  return std::any_of(entries.begin(), entries.end(), [](const mirel::json::Value& entry) {
    if (!entry.is_object()) return false;
    auto ok = entry.find("ok");
    return ok != entry.end() && ok->is_boolean() && ok->get<bool>();
  });
}

bool is_failed_result_with_execution_status(bool success, const mirel::json::Value& value) {
  return !success && value.is_object() && value.contains("executionStatus");
}

bool has_any_non_null_member(const mirel::json::Value& value, std::span<const std::string_view> names) {
  if (!value.is_object()) return false;
  return std::any_of(names.begin(), names.end(), [&value](std::string_view name) {
    auto member = value.find(name);
    return member != value.end() && !member->is_null();
  });
}

}  // namespace mirel
