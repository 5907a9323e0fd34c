#pragma once
// The bundled managed-provider preset and its merge into the user's
// providers.json: the official provider and the selection are brought up to the
// current preset; every other key, provider and model is left as it stands.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "base/result.h"

namespace mirel::agent_config {

inline constexpr int kCurrentBundledPresetVersion = 9;

// The preset as written for a new providers.json (fixed key order and layout).
std::string bundled_provider_preset_text();

// nullopt when the document needs no change, else the rewritten text.
// Errors: "providers.json is not valid JSON: …", "Unable to migrate bundled provider: …".
// Never touches the file system. Every result but an error is passed to the
// migration reporter.
Result<std::optional<std::string>> merge_bundled_provider_preset(std::string_view text);

// Receives the input text and the rewritten text (if any) of each merge that
// did not fail, in place of the diagnostic log line that reports it by default;
// an empty reporter restores that default.
using ManagedProviderMigrationReporter =
    std::function<void(std::string_view before, const std::optional<std::string>& after)>;
void set_managed_provider_migration_reporter(ManagedProviderMigrationReporter reporter);

// Predicates on one model object or the official provider's `models` array.
bool is_bundled_default_model(const mirel::json::Value& model);
bool is_legacy_bundled_model(const mirel::json::Value& model);
bool has_current_default_model(const mirel::json::Value& models);
const mirel::json::Value* find_default_api_model(const mirel::json::Value& models);
bool selects_legacy_bundled_model(const mirel::json::Value& models, std::string_view selected_model_id);
bool is_missing_or_high(const mirel::json::Value* value);
mirel::json::Value bundled_default_model();

}  // namespace mirel::agent_config
