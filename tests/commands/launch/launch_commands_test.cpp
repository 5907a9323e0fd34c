#include <gtest/gtest.h>

#include "core/json/value.h"

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/dispatch.h"
#include "core/launch/launch_paths.h"
#include "support/command_answer.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

TEST(LaunchCommands, AnswerThroughTheRegistry) {
  (void)launch::take_pending_secondary_file_paths();
  (void)launch::take_pending_secondary_workspace_path();
  const std::string here = std::filesystem::current_path().string();
  ASSERT_TRUE(launch::store_second_launch({"."}, here));

  EXPECT_EQ(invoke_command("take_pending_secondary_workspace_path", json::object(), {}),
            CommandAnswer::success(json(here).dump()));
  EXPECT_EQ(invoke_command("take_pending_secondary_workspace_path", json::object(), {}), CommandAnswer::success("null"));
  EXPECT_EQ(invoke_command("take_pending_secondary_file_paths", json::object(), {}), CommandAnswer::success("[]"));
  // The test program is started without a folder argument.
  EXPECT_EQ(invoke_command("startup_workspace_path", json::object(), {}), CommandAnswer::success("null"));
  const CommandAnswer device = invoke_command("system_device_name", json::object(), {});
  EXPECT_TRUE(device.ok && json::parse(device.json).is_string()) << device.json;
}

TEST(LaunchCommands, HeartbeatReadsItsArguments) {
  // No monitor runs in a headless process.
  EXPECT_EQ(invoke_command("main_webview_heartbeat", json{{"sequence", 3}, {"active", true}}, {}),
            CommandAnswer::success("false"));
  const CommandAnswer missing = invoke_command("main_webview_heartbeat", json{{"sequence", 3}}, {});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error_message().find("invalid args `active` for command `main_webview_heartbeat`"),
            std::string::npos)
      << missing.error_message();
}

}  // namespace
}  // namespace mirel::commands
