#include "commands/generations/generation_commands.h"

#include "agent/runtime/generation_registry.h"
#include "base/utf.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {
namespace {

// The session store's workspace key of a workspace path: trimmed, trailing "/" dropped (never
// the root's). The session store's own rule; to be shared with it once it is built.
Result<std::string> workspace_key_of(std::string_view workspace_path) {
  std::string_view key = trim_unicode_whitespace(workspace_path);
  if (key.empty()) return fail("Workspace session key cannot be empty");
  while (key.size() > 1 && key.back() == '/') key.remove_suffix(1);
  return std::string(key);
}

}  // namespace

Result<std::uint64_t> ai_cancel_workspace_generations(const std::string& workspace_key) {
  auto key = workspace_key_of(workspace_key);
  MIREL_TRY(key);
  return static_cast<std::uint64_t>(agent::GenerationRegistry::shared().cancel_workspace_generations(*key));
}

Status register_generation_commands(CommandRegistry& registry) {
  return registry.add_sync("ai_cancel_workspace_generations",
                           make_glue(&ai_cancel_workspace_generations, text("workspaceKey")));
}

}  // namespace mirel::commands
