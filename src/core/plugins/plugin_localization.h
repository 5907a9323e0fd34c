#pragma once
// A plugin's localization file ("locales/zh-CN.json", "locales/en-US.json"):
// an object whose only key is "description", or an array of exactly one string.

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel {

struct PluginLocalizationDocument {
  std::string description;
};
MIREL_RECORD(PluginLocalizationDocument, "PluginLocalizationDocument", deny_unknown_fields,
             field(&PluginLocalizationDocument::description, "description", required));

// Refuses other keys, repeated keys, a missing description, other array lengths,
// other JSON types, trailing characters and too deep nesting with the JSON
// reader's message (which names the line and column).
Result<PluginLocalizationDocument> parse_plugin_localization_document(std::string_view text);

}  // namespace mirel
