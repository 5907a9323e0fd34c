#include "core/plugins/plugin_localization.h"

namespace mirel {

Result<PluginLocalizationDocument> parse_plugin_localization_document(std::string_view text) {
  return json::decode_text<PluginLocalizationDocument>(text);
}

}  // namespace mirel
