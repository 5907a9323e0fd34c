#pragma once
// IPC commands of image files.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// `open_image_file` {path}: the image as Base64 with its MIME type.
Status register_image_file_commands(CommandRegistry& registry);

}  // namespace mirel::commands
