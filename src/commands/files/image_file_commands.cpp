#include "commands/files/image_file_commands.h"

#include <string>

#include "commands/dispatch/glue.h"
#include "core/workspace_files/image_file.h"

namespace mirel::commands {

Status register_image_file_commands(CommandRegistry& registry) {
  return registry.add_sync(
      "open_image_file",
      make_glue([](const std::string& path) { return open_image_file(std::filesystem::path(path)); }, text("path")),
      Placement::blocking_pool);
}

}  // namespace mirel::commands
