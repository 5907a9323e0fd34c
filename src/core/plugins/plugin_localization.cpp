#include "core/plugins/plugin_localization.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace mirel {
namespace {

constexpr char kRecord[] = "struct PluginLocalizationDocument";

std::string kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

}  // namespace

Result<PluginLocalizationDocument> parse_plugin_localization_document(std::string_view text) {
  bool too_deep = false;
  std::optional<std::string> duplicate;
  std::vector<std::string> top_level_keys;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    bool opens = event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth + 1 > kMaxJsonNesting) too_deep = true;
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (const auto& seen : top_level_keys) {
        if (seen == key && !duplicate) duplicate = key;
      }
      top_level_keys.push_back(key);
    }
    return true;
  };
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end(), watch);
  } catch (const nlohmann::json::parse_error& error) {
    return fail(error.what());
  }
  if (too_deep) return fail("recursion limit exceeded");

  if (value.is_array()) {
    if (value.size() != 1) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + kRecord + " with 1 element");
    }
    if (!value[0].is_string()) return fail("invalid type: " + kind_of(value[0]) + ", expected a string");
    return PluginLocalizationDocument{value[0].get<std::string>()};
  }
  if (!value.is_object()) return fail("invalid type: " + kind_of(value) + ", expected " + kRecord);
  for (const auto& key : top_level_keys) {
    if (key != "description") return fail("unknown field `" + key + "`, expected `description`");
  }
  if (duplicate) return fail("duplicate field `" + *duplicate + "`");
  auto description = value.find("description");
  if (description == value.end()) return fail("missing field `description`");
  if (!description->is_string()) return fail("invalid type: " + kind_of(*description) + ", expected a string");
  return PluginLocalizationDocument{description->get<std::string>()};
}

}  // namespace mirel
