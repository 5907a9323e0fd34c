#pragma once
// IPC commands of agent patches: applying a proposed patch and restoring a turn's changes.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// `ai_apply_patch` {request: ApplyAiPatchRequest} -> ApplyAiPatchResult;
// `ai_restore_modified_files` {request: AiRestoreModifiedFilesRequest} -> AiRestoreModifiedFilesResult.
Status register_patch_commands(CommandRegistry& registry);

}  // namespace mirel::commands
