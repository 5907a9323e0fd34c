#pragma once
// The slash-command catalogue of the chat input: the built-in commands (web
// search, knowledge base, subagents, init, compact, create skill) in English or
// Chinese, then one command per workspace skill and per user skill.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace mirel::agent_config {

enum class SlashCommandDomain { Internal, WorkspaceSkill, UserSkill };

// One catalogue entry, in the JSON shape of a slash-command selection.
struct SlashCommandEntry {
  std::string id;
  SlashCommandDomain domain = SlashCommandDomain::Internal;
  std::string name;
  std::string label;
  std::string description;
  std::string prompt;
  bool allow_empty_message = false;
};

MIREL_ENUM(SlashCommandDomain, "AiSlashCommandDomain", variant(SlashCommandDomain::Internal, "internal"),
           variant(SlashCommandDomain::WorkspaceSkill, "workspaceSkill"),
           variant(SlashCommandDomain::UserSkill, "userSkill"));
MIREL_RECORD(SlashCommandEntry, "AiSlashCommandSelection", field(&SlashCommandEntry::id, "id", required),
             field(&SlashCommandEntry::domain, "domain", required), field(&SlashCommandEntry::name, "name", required),
             field(&SlashCommandEntry::label, "label", required),
             field(&SlashCommandEntry::description, "description", required),
             field(&SlashCommandEntry::prompt, "prompt", required),
             field(&SlashCommandEntry::allow_empty_message, "allowEmptyMessage", with_default));

// English texts exactly for the locales "en" and "en-US"; Chinese otherwise.
bool slash_command_locale_is_english(const std::optional<std::string>& locale);

// The knowledge-base command is listed only when MIREL_AI_KNOWLEDGE_BASE_URL
// names the knowledge service. Never fails: unreadable skill folders add nothing.
std::vector<SlashCommandEntry> slash_command_catalogue(const std::optional<std::filesystem::path>& workspace,
                                                       bool english);

}  // namespace mirel::agent_config
