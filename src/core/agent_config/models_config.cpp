#include "core/agent_config/models_config.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/agent_config/bundled_provider.h"
#include "core/agent_config/config_io.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "core/managed_ai/managed_service_hosts.h"
#include "core/agent_home.h"

namespace mirel::agent_config {
namespace {

using managed_ai::is_managed_credential_tag;
using managed_ai::managed_gateway_base_url;

struct SettingRule {
  const char* key;
  const char* fallback;  // nullptr: the managed gateway base URL
  std::initializer_list<std::string_view> accepted;  // empty: any string
  const char* invalid_error;  // nullptr: an unknown value takes the default instead
};

struct ConfigPaths {
  std::filesystem::path document;
  std::filesystem::path rules;
};

Result<ConfigPaths> resolve_config_paths() {
  auto document = providers_config_path();
  MIREL_TRY(document);
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return ConfigPaths{*document, *home / "rules"};
}

// Runs the preset merge on `text`; the merged text when it changed anything.
Result<std::string> merged_text(std::string text) {
  auto merged = merge_bundled_provider_preset(text);
  MIREL_TRY(merged);
  if (*merged) return std::move(**merged);
  return text;
}

Result<ModelsConfigFile> answer_for(const ConfigPaths& paths, std::string text) {
  auto document = parse_providers_config_text(text);
  MIREL_TRY(document);
  auto settings = read_providers_json(*document);
  MIREL_TRY(settings);
  return ModelsConfigFile{display_path_string_lossy(paths.document), display_path_string_lossy(paths.rules),
                          std::move(text), std::move(*settings)};
}

Result<platform::FileLock> lock_providers_config(const std::filesystem::path& document) {
  if (document.parent_path().empty()) return fail("Unable to resolve providers.json directory");
  if (auto created = create_private_folders(document.parent_path()); !created.ok()) {
    return fail("Unable to create providers.json directory: " + created.error().message);
  }
  return lock_config_file(document);
}

}  // namespace

std::string display_path_string_lossy(const std::filesystem::path& path) { return path_text_lossy(path); }

Result<ModelsConfigSettings> read_providers_json(const mirel::json::Value& document) {
  if (!document.is_object()) return fail("providers.json must contain a JSON object");
  static const SettingRule kRules[] = {
      {"mode", "account", {"local", "user_key", "account", "default"}, "providers.json field `mode` is invalid"},
      {"baseUrl", nullptr, {}, nullptr},
      {"apiKey", "", {}, nullptr},
      {"model", "deepseek-flash", {}, nullptr},
      {"reasoningEffort", "medium", {"minimal", "low", "medium", "high", "xhigh", "max"},
       "providers.json field `reasoningEffort` is invalid"},
      {"fileAccessMode", "workspaceLimited", {"strictApproval", "workspaceLimited", "externalFullAccess"}, nullptr},
  };
  std::string values[std::size(kRules)];
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    const SettingRule& rule = kRules[i];
    const std::string fallback = rule.fallback ? std::string(rule.fallback) : managed_gateway_base_url();
    auto found = document.find(rule.key);
    if (found == document.end() || found->is_null()) {
      values[i] = fallback;
      continue;
    }
    if (!found->is_string()) return fail("providers.json field `" + std::string(rule.key) + "` must be a string");
    values[i] = found->get<std::string>();
    if (rule.accepted.size() == 0) continue;
    bool accepted = false;
    for (std::string_view value : rule.accepted) accepted = accepted || value == values[i];
    if (accepted) continue;
    if (rule.invalid_error) return fail(rule.invalid_error);
    values[i] = fallback;
  }
  ModelsConfigSettings settings{values[0], values[1], values[2], values[3], values[4], values[5]};
  // A stored managed credential tag is not a usable key: report none.
  if (is_managed_credential_tag(settings.api_key)) settings.api_key.clear();
  return settings;
}

Result<mirel::json::Value> parse_providers_config_text(std::string_view text) {
  if (trim_unicode(text).empty()) return fail("providers.json cannot be empty");
  auto parsed = parse_json_text(text);
  if (!parsed.ok()) return fail("providers.json is not valid JSON: " + parsed.error().message);
  return parsed;
}

Result<std::string> format_providers_config_text(std::string_view text) {
  auto document = parse_providers_config_text(text);
  MIREL_TRY(document);
  MIREL_TRY(read_providers_json(*document));
  auto formatted = pretty_json_document(*document);
  if (!formatted.ok()) return fail("Unable to format providers.json: " + formatted.error().message);
  return formatted;
}

Status write_providers_config_atomically(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return fail("Unable to resolve providers.json directory");
  if (auto created = create_private_folders(folder); !created.ok()) {
    return fail("Unable to create providers.json directory: " + created.error().message);
  }
  auto replaced = replace_file_atomically(path, text, 0600);
  if (replaced.ok()) return {};
  const Error& error = replaced.error();
  if (error.code == kStageCreateTemp) return fail("Unable to create temporary providers.json: " + error.message);
  if (error.code == kStageWrite) return fail("Unable to flush temporary providers.json: " + error.message);
  return fail("Unable to atomically replace providers.json: " + error.message);
}

Result<ModelsConfigFile> read_models_config(const std::optional<std::filesystem::path>& legacy_folder) {
  auto paths = resolve_config_paths();
  MIREL_TRY(paths);
  auto lock = lock_providers_config(paths->document);
  MIREL_TRY(lock);

  if (!path_exists(paths->document) && legacy_folder) {
    const std::filesystem::path legacy_file = *legacy_folder / "models.json";
    if (path_exists(legacy_file)) {
      auto legacy = read_file_bytes(legacy_file);
      if (!legacy.ok()) return fail("Unable to read legacy models.json: " + legacy.error().message);
      if (!is_valid_utf8(*legacy)) return fail("Unable to read legacy models.json: stream did not contain valid UTF-8");
      auto formatted = format_providers_config_text(*legacy);
      MIREL_TRY(formatted);
      auto merged = merged_text(std::move(*formatted));
      MIREL_TRY(merged);
      MIREL_TRY(write_providers_config_atomically(paths->document, *merged));
    }
  }
  if (!path_exists(paths->document)) {
    MIREL_TRY(write_providers_config_atomically(paths->document, bundled_provider_preset_text()));
  }

  auto text = read_file_bytes(paths->document);
  if (!text.ok()) return fail("Unable to read providers.json: " + text.error().message);
  if (!is_valid_utf8(*text)) return fail("Unable to read providers.json: stream did not contain valid UTF-8");
  auto merged = merge_bundled_provider_preset(*text);
  MIREL_TRY(merged);
  if (*merged) {
    // A program that does not take the lock (an editor) may have saved meanwhile: the merge is
    // written only over the very text it was made from.
    auto current = read_file_bytes(paths->document);
    if (!current.ok() || *current != *text) return fail("providers.json changed while it was read; try again");
    MIREL_TRY(write_providers_config_atomically(paths->document, **merged));
    *text = std::move(**merged);
  }
  return answer_for(*paths, std::move(*text));
}

Result<ModelsConfigFile> write_models_config(std::string_view contents) {
  auto paths = resolve_config_paths();
  MIREL_TRY(paths);
  auto lock = lock_providers_config(paths->document);
  MIREL_TRY(lock);
  auto formatted = format_providers_config_text(contents);
  MIREL_TRY(formatted);
  auto merged = merged_text(std::move(*formatted));
  MIREL_TRY(merged);
  MIREL_TRY(write_providers_config_atomically(paths->document, *merged));
  return answer_for(*paths, std::move(*merged));
}

}  // namespace mirel::agent_config
