#pragma once
// IPC commands of the agent configuration: the models configuration, the user
// profile, the global rules and the slash-command catalogue.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "commands/records/small_result_records.h"
#include "core/agent_config/models_config.h"
#include "core/agent_config/user_files.h"

namespace mirel::commands {

// The folder of an earlier layout that may hold models.json: the per-user
// configuration folder ($XDG_CONFIG_HOME, else ~/.config) joined with the
// application identifier; none when neither variable names it.
std::optional<std::filesystem::path> legacy_models_folder();

Result<agent_config::ModelsConfigFile> ai_read_models_config();
Result<agent_config::ModelsConfigFile> ai_write_models_config(const std::string& contents);
Result<agent_config::UserProfileFile> ai_read_user_profile();
Result<agent_config::UserProfileFile> ai_write_user_profile(const std::string& contents);
Result<agent_config::GlobalRulesFile> ai_read_global_rules_file();
Result<agent_config::GlobalRulesFile> ai_write_global_rules_file(const std::string& contents);
AiSlashCommandList ai_list_slash_commands(const std::optional<std::string>& workspace_path,
                                          const std::optional<std::string>& locale);

Status register_ai_config_commands(CommandRegistry& registry);

}  // namespace mirel::commands
