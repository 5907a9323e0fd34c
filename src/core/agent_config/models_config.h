#pragma once
// The models configuration document, config/providers.json in the profile folder:
// created from a legacy models.json or the bundled preset, kept merged with the
// preset, validated, replaced atomically, and summarised as six AI settings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent_config {

struct ModelsConfigSettings {
  std::string mode;
  std::string base_url;
  std::string api_key;
  std::string model;
  std::string reasoning_effort;
  std::string file_access_mode;
};

// The answer of ai_read_models_config and ai_write_models_config.
struct ModelsConfigFile {
  std::string path;        // display form of config/providers.json
  std::string rules_path;  // display form of the rules folder (not created)
  std::string contents;    // the document text as it stands in the file
  ModelsConfigSettings settings;
};

MIREL_RECORD(ModelsConfigSettings, "ModelsConfigSettings",
             field(&ModelsConfigSettings::mode, "mode", required),
             field(&ModelsConfigSettings::base_url, "baseUrl", required),
             field(&ModelsConfigSettings::api_key, "apiKey", required),
             field(&ModelsConfigSettings::model, "model", required),
             field(&ModelsConfigSettings::reasoning_effort, "reasoningEffort", required),
             field(&ModelsConfigSettings::file_access_mode, "fileAccessMode", required));
MIREL_RECORD(ModelsConfigFile, "ModelsConfigFile",
             field(&ModelsConfigFile::path, "path", required),
             field(&ModelsConfigFile::rules_path, "rulesPath", required),
             field(&ModelsConfigFile::contents, "contents", required),
             field(&ModelsConfigFile::settings, "settings", required));

// Reads the document, creating it first from `legacy_folder`/models.json (when
// given and present) or the bundled preset, and merging the preset into it.
Result<ModelsConfigFile> read_models_config(const std::optional<std::filesystem::path>& legacy_folder);

// Validates, formats and merges `contents`, then replaces the document with it.
Result<ModelsConfigFile> write_models_config(std::string_view contents);

// The six settings of a parsed document, with their defaults.
Result<ModelsConfigSettings> read_providers_json(const mirel::json::Value& document);

// Refuses empty text, then parses it untrimmed.
Result<mirel::json::Value> parse_providers_config_text(std::string_view text);

// Parsed, validated and written back pretty with sorted keys and a final newline.
Result<std::string> format_providers_config_text(std::string_view text);

// Replaces `path` through a temporary file in the same folder (flushed to disk,
// then renamed over it). The file holds API keys: it is created 0600 and a
// folder created on the way is 0700.
Status write_providers_config_atomically(const std::filesystem::path& path, std::string_view text);

// The path as the web UI shows it.
std::string display_path_string_lossy(const std::filesystem::path& path);

}  // namespace mirel::agent_config
