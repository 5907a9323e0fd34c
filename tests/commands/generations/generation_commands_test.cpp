#include "commands/generations/generation_commands.h"

#include <gtest/gtest.h>

#include "agent/runtime/generation_registry.h"
#include "commands/builtin/builtin_commands.h"
#include "support/command_answer.h"

namespace mirel::commands {
namespace {

TEST(GenerationCommands, CancelWorkspaceGenerationsAnswersTheCount) {
  auto call = [](mirel::json::Value args) { return invoke_command("ai_cancel_workspace_generations", args, {}); };
  EXPECT_EQ(call({{"workspaceKey", "/nothing/runs/here"}}), CommandAnswer::success("0"));
  auto& registry = agent::GenerationRegistry::shared();
  auto one = *registry.register_generation("s1", "/work/project");
  auto two = *registry.register_generation("s2", "/work/project");
  EXPECT_EQ(call({{"workspaceKey", " /work/project// "}}), CommandAnswer::success("2"));
  EXPECT_TRUE(one->token.is_cancelled() && two->token.is_cancelled());
  registry.unregister_generation("s1", one);
  registry.unregister_generation("s2", two);
  EXPECT_EQ(call({{"workspaceKey", "  "}}).error_message(), "Workspace session key cannot be empty");
  EXPECT_EQ(call(mirel::json::Value::object()).error_message(),
            "invalid args `workspaceKey` for command `ai_cancel_workspace_generations`: command "
            "ai_cancel_workspace_generations missing required key workspaceKey");
}

}  // namespace
}  // namespace mirel::commands
