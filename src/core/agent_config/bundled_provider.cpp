#include "core/agent_config/bundled_provider.h"

#include <mutex>

#include "core/agent_config/config_io.h"
#include "core/agent_config/gateway_migration.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "core/managed_ai/managed_provider_names.h"
#include "core/managed_ai/managed_route_logs.h"
#include "core/managed_ai/managed_service_hosts.h"

namespace mirel::agent_config {
namespace {

using managed_ai::is_managed_credential_tag;
using managed_ai::kOfficialProviderId;
using managed_ai::managed_gateway_base_url;

constexpr std::string_view kOfficialProviderType = "openai-chat";
constexpr std::string_view kDefaultModelId = "model-default-flash-v4-1";
constexpr std::string_view kDefaultApiModel = "deepseek-flash";
constexpr std::uint64_t kWrongOutputLimit = 393216;
constexpr std::uint64_t kOutputLimit = 384000;
constexpr std::uint64_t kContextLimitCeiling = 512000;

struct LegacyModel {
  std::string_view id;
  std::string_view api_model;
};
constexpr LegacyModel kLegacyModels[] = {
    {"model-default-flash-vision-exp", "deepseek-v4-flash-vision-exp"},
    {"model-default-flash", "deepseek-v4-flash"},
    {"model-default", "deepseek-v4-pro"},
};

std::mutex reporter_mutex;
ManagedProviderMigrationReporter& reporter_slot() {
  static ManagedProviderMigrationReporter reporter;
  return reporter;
}

void report_migration(std::string_view before, const std::optional<std::string>& after) {
  ManagedProviderMigrationReporter reporter;
  {
    std::lock_guard lock(reporter_mutex);
    reporter = reporter_slot();
  }
  if (reporter) {
    reporter(before, after);
  } else {
    managed_ai::log_managed_provider_migration(before, after ? std::optional<std::string_view>(*after) : std::nullopt);
  }
}

bool string_equals(const mirel::json::Value& object, std::string_view key, std::string_view expected) {
  const std::string* value = string_member(object, key);
  return value != nullptr && *value == expected;
}

std::optional<std::string> optional_string(const mirel::json::Value& object, std::string_view key) {
  const std::string* value = string_member(object, key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A non-negative JSON integer; anything else (fractional, negative, text) reads as 0.
std::uint64_t preset_version_of(const mirel::json::Value& document) {
  auto found = document.find("$bundledPresetVersion");
  if (found == document.end() || !found->is_number_unsigned()) return 0;
  return found->get<std::uint64_t>();
}

bool unsigned_equals(const mirel::json::Value& object, std::string_view key, std::uint64_t expected) {
  auto found = object.find(key);
  return found != object.end() && found->is_number_unsigned() && found->get<std::uint64_t>() == expected;
}

// Repairs of the bundled default model values of older presets.
bool repair_default_model_values(mirel::json::Value& models) {
  bool changed = false;
  for (auto& model : models) {
    if (!is_bundled_default_model(model)) continue;
    auto level = model.find("thinkingLevel");
    if (is_missing_or_high(level == model.end() ? nullptr : &*level)) {
      model["thinkingLevel"] = "max";
      changed = true;
    }
    if (unsigned_equals(model, "maxOutputTokens", kWrongOutputLimit)) {
      model["maxOutputTokens"] = kOutputLimit;
      changed = true;
    }
  }
  for (auto& model : models) {
    if (!is_bundled_default_model(model)) continue;
    for (const char* key : {"contextTokenLimit", "contextTokenLimitForMaxMode"}) {
      auto found = model.find(key);
      if (found != model.end() && found->is_number_unsigned() && found->get<std::uint64_t>() > kContextLimitCeiling) {
        *found = kContextLimitCeiling;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

std::string bundled_provider_preset_text() {
  const std::string url = managed_gateway_base_url();
  return std::string(R"({
  "$schemaVersion": 1,
  "$bundledPresetVersion": 9,
  "mode": "account",
  "selectedProviderId": "provider-default",
  "selectedModelId": "model-default-flash-v4-1",
  "baseUrl": ")") + url + R"(",
  "model": "deepseek-flash",
  "reasoningEffort": "max",
  "fileAccessMode": "workspaceLimited",
  "providers": [
    {
      "id": "provider-default",
      "name": "DeepSeek",
      "type": "openai-chat",
      "baseUrl": ")" + url + R"(",
      "managed": true,
      "authMode": "mirel-account",
      "models": [
        {
          "id": "model-default-flash-v4-1",
          "apiModel": "deepseek-flash",
          "displayName": "deepseek-v4.1-flash",
          "thinking": true,
          "thinkingLevel": "max",
          "contextTokenLimit": 512000,
          "contextTokenLimitForMaxMode": 512000,
          "maxOutputTokens": 384000,
          "supportsAgent": true,
          "supportsImages": true,
          "supportsCmdK": true,
          "supportsFastApply": false,
          "parameters": {
            "reasoning": ["high", "max"]
          }
        }
      ]
    }
  ]
}
)";
}

void set_managed_provider_migration_reporter(ManagedProviderMigrationReporter reporter) {
  std::lock_guard lock(reporter_mutex);
  reporter_slot() = std::move(reporter);
}

bool is_bundled_default_model(const mirel::json::Value& model) {
  return string_equals(model, "id", kDefaultModelId) && string_equals(model, "apiModel", kDefaultApiModel);
}

bool is_legacy_bundled_model(const mirel::json::Value& model) {
  for (const auto& legacy : kLegacyModels) {
    if (string_equals(model, "id", legacy.id) && string_equals(model, "apiModel", legacy.api_model)) return true;
  }
  return false;
}

bool has_current_default_model(const mirel::json::Value& models) {
  for (const auto& model : models) {
    if (string_equals(model, "id", kDefaultModelId) || string_equals(model, "apiModel", kDefaultApiModel)) return true;
  }
  return false;
}

const mirel::json::Value* find_default_api_model(const mirel::json::Value& models) {
  for (const auto& model : models) {
    if (string_equals(model, "apiModel", kDefaultApiModel)) return &model;
  }
  return nullptr;
}

bool selects_legacy_bundled_model(const mirel::json::Value& models, std::string_view selected_model_id) {
  for (const auto& model : models) {
    if (string_equals(model, "id", selected_model_id)) return is_legacy_bundled_model(model);
  }
  for (const auto& legacy : kLegacyModels) {
    if (legacy.id == selected_model_id) return true;
  }
  return false;
}

bool is_missing_or_high(const mirel::json::Value* value) {
  return value == nullptr || (value->is_string() && value->get_ref<const std::string&>() == "high");
}

mirel::json::Value bundled_default_model() {
  return mirel::json::Value{{"id", kDefaultModelId},
                        {"apiModel", kDefaultApiModel},
                        {"displayName", "deepseek-v4.1-flash"},
                        {"thinking", true},
                        {"thinkingLevel", "max"},
                        {"contextTokenLimit", kContextLimitCeiling},
                        {"contextTokenLimitForMaxMode", kContextLimitCeiling},
                        {"maxOutputTokens", kOutputLimit},
                        {"supportsAgent", true},
                        {"supportsImages", true},
                        {"supportsCmdK", true},
                        {"supportsFastApply", false},
                        {"parameters", {{"reasoning", {"high", "max"}}}}};
}

Result<std::optional<std::string>> merge_bundled_provider_preset(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed.ok()) return fail("providers.json is not valid JSON: " + parsed.error().message);
  mirel::json::Value document = std::move(*parsed);
  if (!document.is_object()) {
    report_migration(text, std::nullopt);
    return std::optional<std::string>();
  }

  bool changed = false;
  bool tag_key_removed = false;
  const std::uint64_t preset_version = preset_version_of(document);
  if (const std::string* api_key = string_member(document, "apiKey"); api_key && is_managed_credential_tag(*api_key)) {
    document.erase("apiKey");
    changed = true;
    tag_key_removed = true;
  }
  const std::optional<std::string> selected_provider = optional_string(document, "selectedProviderId");
  const std::optional<std::string> selected_model = optional_string(document, "selectedModelId");

  std::optional<mirel::json::Value> record;
  auto providers = document.find("providers");
  mirel::json::Value* official = nullptr;
  if (providers != document.end() && providers->is_array()) {
    for (auto& provider : *providers) {
      const std::string* base_url = string_member(provider, "baseUrl");
      if (string_equals(provider, "id", kOfficialProviderId) && string_equals(provider, "type", kOfficialProviderType) &&
          base_url != nullptr && is_official_managed_provider(provider, *base_url, selected_provider, tag_key_removed)) {
        official = &provider;
        break;
      }
    }
  }

  if (official != nullptr) {
    ProviderMigrationOutcome migration = migrate_official_provider(*official, selected_provider, tag_key_removed);
    changed = changed || migration.changed;
    record = std::move(migration.record);
    auto models = official->find("models");
    if (models != official->end() && models->is_array()) {
      if (preset_version < 7 && migration.account && !has_current_default_model(*models)) {
        models->push_back(bundled_default_model());
        changed = true;
      }
      if (preset_version < kCurrentBundledPresetVersion && migration.account) {
        const bool legacy_selection = selected_provider == kOfficialProviderId && selected_model &&
                                      selects_legacy_bundled_model(*models, *selected_model);
        const std::size_t count_before = models->size();
        mirel::json::Value kept = mirel::json::Value::array();
        for (auto& model : *models) {
          if (!is_legacy_bundled_model(model)) kept.push_back(std::move(model));
        }
        *models = std::move(kept);
        if (models->size() != count_before) changed = true;

        std::optional<std::string> new_selection;
        if (legacy_selection) {
          const mirel::json::Value* default_api = find_default_api_model(*models);
          if (const std::string* id = default_api ? string_member(*default_api, "id") : nullptr) {
            new_selection = *id;
          } else {
            models->push_back(bundled_default_model());
            changed = true;
            new_selection = std::string(kDefaultModelId);
          }
        }
        if (repair_default_model_values(*models)) changed = true;
        if (new_selection) {
          document["selectedModelId"] = *new_selection;
          document["model"] = kDefaultApiModel;
          changed = true;
        }
      }

      auto effort = document.find("reasoningEffort");
      if (string_equals(document, "selectedProviderId", kOfficialProviderId) &&
          string_equals(document, "selectedModelId", kDefaultModelId) &&
          is_missing_or_high(effort == document.end() ? nullptr : &*effort)) {
        document["reasoningEffort"] = "max";
        changed = true;
      }
      if (selected_provider == kOfficialProviderId && (migration.converted || migration.account)) {
        if (align_top_level_with_account(document)) changed = true;
      }
      if (preset_version < kCurrentBundledPresetVersion) {
        document["$bundledPresetVersion"] = kCurrentBundledPresetVersion;
        changed = true;
      }
    }
  }

  auto finished = finish_bundled_provider_merge(document, changed, std::move(record));
  if (finished.ok()) report_migration(text, *finished);
  return finished;
}

}  // namespace mirel::agent_config
