#include "commands/generations/generation_commands.h"

#include "agent/runtime/generation_registry.h"
#include "agent/sessions/session_storage_layout.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {

Result<std::uint64_t> ai_cancel_workspace_generations(const std::string& workspace_key) {
  auto key = agent::normalize_workspace_key(workspace_key);
  MIREL_TRY(key);
  return static_cast<std::uint64_t>(agent::GenerationRegistry::shared().cancel_workspace_generations(*key));
}

Status register_generation_commands(CommandRegistry& registry) {
  return registry.add_sync("ai_cancel_workspace_generations",
                           make_glue(&ai_cancel_workspace_generations, text("workspaceKey")));
}

}  // namespace mirel::commands
