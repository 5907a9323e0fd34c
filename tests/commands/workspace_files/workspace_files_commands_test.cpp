#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json/value.h"

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/dispatch.h"
#include "commands/dispatch/printing_sink.h"
#include "support/command_answer.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

TEST(WorkspaceFilesCommands, ListAndWatchThroughTheRegistry) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "src");
  std::ofstream(dir / "README") << "x";
  const CommandAnswer listed = invoke_command("list_dir", json{{"path", dir.path().string()}}, {});
  const std::string root = dir.path().string();
  EXPECT_EQ(listed, CommandAnswer::success(
                        R"([{"path":")" + root + R"(/src","name":"src","kind":"directory","readonly":false,"has_children":true},)"
                        R"({"path":")" + root + R"(/README","name":"README","kind":"file","readonly":false,"has_children":false}])"));
  const CommandAnswer missing = invoke_command("list_dir", json{{"path", root + "/nope"}}, {});
  EXPECT_EQ(missing.error_message(), "Unable to list directory: No such file or directory (os error 2)");

  std::ostringstream printed;
  CommandContext context;
  context.sink = std::make_shared<PrintingSink>(&printed);
  EXPECT_EQ(invoke_command("start_workspace_watcher", json{{"path", root}}, context), CommandAnswer::success("true"));
  std::ofstream(dir / "src" / "a.c") << "x";
  // Stopping delivers what is pending, unless the quiet period already did.
  EXPECT_EQ(invoke_command("stop_workspace_watcher", json::object(), {}), CommandAnswer::success("true"));
  EXPECT_EQ(invoke_command("stop_workspace_watcher", json::object(), {}), CommandAnswer::success("false"));
  EXPECT_NE(printed.str().find("event mirel_ai_workspace_files_changed * {\"root\":\"" + root + "\",\"paths\":[\"" +
                               root + "/src/a.c\"],\"overflow\":false}"),
            std::string::npos)
      << printed.str();
}

}  // namespace
}  // namespace mirel::commands
