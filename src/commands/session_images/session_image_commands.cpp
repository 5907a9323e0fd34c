#include "commands/session_images/session_image_commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/session_image_assets.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {

Status register_session_image_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_sync(
      "ai_read_session_images",
      make_glue([](const std::string& session_id,
                   const std::vector<std::string>& asset_ids) { return agent::tools::load_session_images(session_id, asset_ids); },
                text("sessionId"), text_list("assetIds")),
      Placement::blocking_pool));
  return registry.add_sync(
      "ai_export_session_image",
      make_glue(
          [](const std::string& session_id, const std::string& asset_id, const std::string& workspace_path,
             const std::optional<std::string>& preferred_name) {
            return agent::tools::export_session_image_to_workspace(std::filesystem::path(workspace_path), session_id,
                                                                   asset_id, preferred_name);
          },
          text("sessionId"), text("assetId"), text("workspacePath"), optional_text("preferredName")),
      Placement::blocking_pool);
}

}  // namespace mirel::commands
