#pragma once
// A plugin's localization file ("locales/zh-CN.json", "locales/en-US.json"):
// an object whose only key is "description", or an array of exactly one string.

#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel {

struct PluginLocalizationDocument {
  std::string description;
};

inline constexpr int kMaxJsonNesting = 128;

// Refuses other keys, repeated keys, a missing description, other array lengths,
// other JSON types, trailing characters and nesting deeper than 128 levels.
Result<PluginLocalizationDocument> parse_plugin_localization_document(std::string_view text);

}  // namespace mirel
