#pragma once
// The slash-command catalogue of the chat input: the built-in commands (web
// search, knowledge base, subagents, init, compact, create skill) in English or
// Chinese, then one command per workspace skill and per user skill.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agent_config/slash_command_selection.h"

namespace mirel::agent_config {

// English texts exactly for the locales "en" and "en-US"; Chinese otherwise.
bool slash_command_locale_is_english(const std::optional<std::string>& locale);

// The knowledge-base command is listed only when MIREL_AI_KNOWLEDGE_BASE_URL
// names the knowledge service. Never fails: unreadable skill folders add nothing.
std::vector<AiSlashCommandSelection> slash_command_catalogue(const std::optional<std::filesystem::path>& workspace,
                                                             bool english);

}  // namespace mirel::agent_config
