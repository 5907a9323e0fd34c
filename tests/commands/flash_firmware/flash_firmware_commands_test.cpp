#include "commands/flash_firmware/flash_firmware_commands.h"

#include <gtest/gtest.h>

#include "commands/builtin/builtin_commands.h"
#include "support/command_answer.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

TEST(FlashFirmwareCommands, AdapterFirstThenTheScan) {
  testing::TempDir dir;
  dir.write("build/app.hex", ":00000001FF\n");
  dir.write("node_modules/x.bin", "x");
  const std::string root = dir.path().string();

  CommandAnswer other = invoke_command(
      "mirel_flash_discover_firmware",
      json{{"pluginId", "acme.flash"}, {"adapterId", "burn"}, {"workspacePath", root}}, {});
  EXPECT_EQ(other.error_message(), "Mirel flash executable adapters are reserved for the official plugin");
  CommandAnswer official = invoke_command(
      "mirel_flash_discover_firmware",
      json{{"pluginId", "mirel_ai.mirel_flashtool"}, {"adapterId", "burnkit"}, {"workspacePath", root}}, {});
  EXPECT_EQ(official.error_message(), "Plugin `mirel_ai.mirel_flashtool` is not installed");
  EXPECT_EQ(invoke_command("mirel_flash_discover_firmware", json{{"pluginId", "p"}, {"adapterId", "a"}}, {})
                .error_message(),
            "invalid args `workspacePath` for command `mirel_flash_discover_firmware`: command "
            "mirel_flash_discover_firmware missing required key workspacePath");

  auto accept = [](std::string_view, std::string_view) -> Status { return {}; };
  auto found = discover_mirel_flash_firmware("mirel_ai.mirel_flashtool", "burnkit", root, accept);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->candidates.size(), 1u);
  EXPECT_EQ(found->candidates[0].relative_path, "build/app.hex");
  EXPECT_FALSE(found->truncated);
}

}  // namespace
}  // namespace mirel::commands
