#include "commands/ai_config/ai_config_commands.h"

#include <cstdlib>

#include "commands/dispatch/glue.h"
#include "core/agent_config/slash_commands.h"

namespace mirel::commands {
namespace {

// Names the legacy configuration folder; the desktop application's identifier.
constexpr const char* kApplicationIdentifier = "com.mirel.ai";

}  // namespace

std::optional<std::filesystem::path> legacy_models_folder() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home != nullptr && config_home[0] == '/') return std::filesystem::path(config_home) / kApplicationIdentifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".config" / kApplicationIdentifier;
  return std::nullopt;
}

Result<agent_config::ModelsConfigFile> ai_read_models_config() {
  return agent_config::read_models_config(legacy_models_folder());
}

Result<agent_config::ModelsConfigFile> ai_write_models_config(const std::string& contents) {
  return agent_config::write_models_config(contents);
}

Result<agent_config::UserProfileFile> ai_read_user_profile() { return agent_config::read_user_profile(); }

Result<agent_config::UserProfileFile> ai_write_user_profile(const std::string& contents) {
  return agent_config::write_user_profile(contents);
}

Result<agent_config::GlobalRulesFile> ai_read_global_rules_file() { return agent_config::read_global_rules_file(); }

Result<agent_config::GlobalRulesFile> ai_write_global_rules_file(const std::string& contents) {
  return agent_config::write_global_rules_file(contents);
}

AiSlashCommandList ai_list_slash_commands(const std::optional<std::string>& workspace_path,
                                          const std::optional<std::string>& locale) {
  std::optional<std::filesystem::path> workspace;
  if (workspace_path) workspace = std::filesystem::path(*workspace_path);
  return {agent_config::slash_command_catalogue(workspace, agent_config::slash_command_locale_is_english(locale))};
}

Status register_ai_config_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_sync("ai_read_models_config", make_glue(&ai_read_models_config)));
  MIREL_TRY(registry.add_sync("ai_write_models_config", make_glue(&ai_write_models_config, text("contents"))));
  MIREL_TRY(registry.add_sync("ai_read_user_profile", make_glue(&ai_read_user_profile)));
  MIREL_TRY(registry.add_sync("ai_write_user_profile", make_glue(&ai_write_user_profile, text("contents"))));
  MIREL_TRY(registry.add_sync("ai_read_global_rules_file", make_glue(&ai_read_global_rules_file)));
  MIREL_TRY(registry.add_sync("ai_write_global_rules_file", make_glue(&ai_write_global_rules_file, text("contents"))));
  MIREL_TRY(registry.add_sync("ai_list_slash_commands",
                              make_glue(&ai_list_slash_commands, optional_text("workspacePath"), optional_text("locale"))));
  return {};
}

}  // namespace mirel::commands
