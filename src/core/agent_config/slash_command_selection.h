#pragma once
// A slash command as the catalogue offers it and as the web UI sends back the ones
// the user picked for a message: one record for both directions.

#include <string>

#include "core/json/record.h"

namespace mirel::agent_config {

enum class AiSlashCommandDomain { internal, workspaceSkill, userSkill };

struct AiSlashCommandSelection {
  std::string id;
  AiSlashCommandDomain domain = AiSlashCommandDomain::internal;
  std::string name;
  std::string label;
  std::string description;
  std::string prompt;
  bool allow_empty_message = false;
  friend bool operator==(const AiSlashCommandSelection&, const AiSlashCommandSelection&) = default;
};

MIREL_ENUM(AiSlashCommandDomain, "AiSlashCommandDomain",
           variant(AiSlashCommandDomain::internal, "internal"),
           variant(AiSlashCommandDomain::workspaceSkill, "workspaceSkill"),
           variant(AiSlashCommandDomain::userSkill, "userSkill"));

MIREL_RECORD(AiSlashCommandSelection, "AiSlashCommandSelection",
             field(&AiSlashCommandSelection::id, "id", required),
             field(&AiSlashCommandSelection::domain, "domain", required),
             field(&AiSlashCommandSelection::name, "name", required),
             field(&AiSlashCommandSelection::label, "label", required),
             field(&AiSlashCommandSelection::description, "description", required),
             field(&AiSlashCommandSelection::prompt, "prompt", required),
             field(&AiSlashCommandSelection::allow_empty_message, "allowEmptyMessage", with_default));

}  // namespace mirel::agent_config
