#include "commands/patch/patch_commands.h"

#include "agent/patch/checkpoint_restore.h"
#include "agent/patch/patch_proposal.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {

Status register_patch_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_sync("ai_apply_patch",
                              make_glue(&agent::apply_ai_patch, record<agent::ApplyAiPatchRequest>("request")),
                              Placement::blocking_pool));
  return registry.add_sync(
      "ai_restore_modified_files",
      make_glue(&agent::restore_modified_files, record<agent::AiRestoreModifiedFilesRequest>("request")),
      Placement::blocking_pool);
}

}  // namespace mirel::commands
