#include "agent/sessions/session_json.h"

namespace mirel::agent {
namespace {

const json::Value* runtime_history(const json::Value& message) {
  if (!message.is_object()) return nullptr;
  auto found = message.find("runtimeHistory");
  if (found == message.end() || !found->is_array()) return nullptr;
  return &*found;
}

}  // namespace

void insert_optional_string(json::Value& object, std::string_view key, const std::optional<std::string>& value) {
  if (value) object[std::string(key)] = *value;
}

bool runtime_history_is_prefix(const json::Value& earlier, const json::Value& later) {
  const json::Value* earlier_history = runtime_history(earlier);
  const json::Value* later_history = runtime_history(later);
  const std::size_t earlier_size = earlier_history ? earlier_history->size() : 0;
  const std::size_t later_size = later_history ? later_history->size() : 0;
  if (later_size < earlier_size) return false;
  for (std::size_t i = 0; i < earlier_size; ++i)
    if (!json_values_equal((*earlier_history)[i], (*later_history)[i])) return false;
  return true;
}

std::string json_error_text(Error error) { return std::move(error.message); }

}  // namespace mirel::agent
