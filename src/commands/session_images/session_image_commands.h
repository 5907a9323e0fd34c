#pragma once
// IPC commands of session images: reading them for the chat and saving one into the workspace.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// `ai_read_session_images` {sessionId, assetIds}: the images, each id once, in first-seen order.
// `ai_export_session_image` {sessionId, assetId, workspacePath, preferredName?}: {path, size} of
// the new file in the workspace's .ai/images.
Status register_session_image_commands(CommandRegistry& registry);

}  // namespace mirel::commands
