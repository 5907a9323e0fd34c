#include "agent/runtime/generation_registry.h"

#include <gtest/gtest.h>

namespace mirel::agent {
namespace {

TEST(GenerationRegistry, ANewTurnOfTheSessionCancelsTheEarlierOne) {
  GenerationRegistry registry;
  auto first = registry.register_generation(" s1 ", "/ws");
  auto second = registry.register_generation("s1", "/ws");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(check_generation_cancelled(*first).error().message, "AI generation cancelled");
  EXPECT_TRUE(check_generation_cancelled(*second).ok());
  EXPECT_TRUE(registry.generation_is_registered("/ws", "s1", *first));
  EXPECT_TRUE(registry.generation_is_registered("/ws", "s1", *second));
  registry.unregister_generation("s1", *first);
  EXPECT_FALSE(registry.generation_is_registered("/ws", "s1", *second));
  EXPECT_TRUE(registry.session_generation_is_running("/ws", "s1"));

  // The same session under another workspace is another generation.
  auto elsewhere = registry.register_generation("s1", "/other");
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_TRUE(check_generation_cancelled(*second).ok());
  EXPECT_EQ(registry.list_running_generation_keys(),
            (std::vector<std::string>{std::string("/other\0s1", 9), std::string("/ws\0s1", 6)}));
  EXPECT_EQ(registry.register_generation("  ", "/ws").error().message, "AI generation session id cannot be empty");
}

TEST(GenerationRegistry, CancellingSessionsAndWorkspaces) {
  GenerationRegistry registry;
  auto a = *registry.register_generation("a", "/ws");
  auto b = *registry.register_generation("b", "/ws");
  auto loose = *registry.register_generation("c", "");
  EXPECT_FALSE(registry.cancel_session_generation("x", "/ws"));
  EXPECT_FALSE(registry.cancel_session_generation("c", ""));
  EXPECT_EQ(registry.cancel_workspace_generations(" "), 0u);
  EXPECT_EQ(registry.cancel_workspace_generations("/ws"), 2u);
  EXPECT_TRUE(a->token.is_cancelled() && b->token.is_cancelled());
  EXPECT_FALSE(loose->token.is_cancelled()) << "never matched by a workspace";
  EXPECT_FALSE(registry.session_generation_is_running("/ws", "a"));
  EXPECT_TRUE(registry.cancel_session_generation("a", "/ws")) << "already cancelled entries still count";
  EXPECT_EQ(registry.list_running_generation_keys().size(), 3u);
}

TEST(GenerationRegistry, ShutdownStopsRegistrationsAndWaitsForTheLastTurn) {
  GenerationRegistry registry;
  auto running = *registry.register_generation("s", "/ws");
  registry.stop_accepting_and_cancel_all();
  EXPECT_TRUE(running->token.is_cancelled());
  EXPECT_EQ(registry.register_generation("t", "/ws").error().message, "AI generation cancelled");
  EXPECT_FALSE(registry.wait_until_empty(std::chrono::milliseconds(0)));
  registry.unregister_generation("s", running);
  EXPECT_TRUE(registry.wait_until_empty(std::chrono::milliseconds(0)));
  EXPECT_TRUE(registry.list_running_generation_keys().empty());
}

}  // namespace
}  // namespace mirel::agent
