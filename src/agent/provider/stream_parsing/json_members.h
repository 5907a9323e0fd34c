#pragma once
// Lenient member access for provider JSON: a member of another type than
// asked for counts as absent.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "core/json/reader.h"

namespace mirel::provider::detail {

inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

inline const std::string* string_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

inline std::string ascii_lower(std::string_view text) { return ascii_lowercase(text); }

// Provider JSON read with the nesting bound of our reader: it is outside input, and later walks
// and serialisation recurse. Discarded when it is not JSON or nests too deep.
inline nlohmann::json parse_bounded(std::string_view text) {
  auto value = ::mirel::json::parse(text);
  return value ? std::move(*value) : nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace mirel::provider::detail
