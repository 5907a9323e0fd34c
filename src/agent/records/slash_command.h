#pragma once
// A slash command as the back end offers it and as the web UI sends back the ones
// the user picked for a message. The catalogue below the agent builds the same
// record, so it is declared there once.

#include "core/agent_config/slash_command_selection.h"

namespace mirel::agent {

using agent_config::AiSlashCommandDomain;
using agent_config::AiSlashCommandSelection;

}  // namespace mirel::agent
