// Per-tool time-outs and the timed run of one call, on a manual clock.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "agent/tools/tool_timeouts.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

using namespace std::chrono_literals;

WorkspaceToolOutcome own_outcome() {
  return WorkspaceToolOutcome{"c1", "read_file", "own", ToolCreatedFile{"a", "a"}, std::nullopt, json::Value(), true};
}

TEST(ToolTimeouts, TableByExactName) {
  struct Case {
    std::string_view name;
    std::optional<std::chrono::seconds> seconds;
  };
  for (const Case& c : std::vector<Case>{{"read_file", 10s},
                                        {"read_line", 10s},
                                        {"search_text", 20s},
                                        {"web_search", 20s},
                                        {"git_diff", 30s},
                                        {"read_xlsx", 30s},
                                        {"mirel_knowledge_search", 150s},
                                        {"Read_File", std::nullopt},
                                        {"run_command", std::nullopt},
                                        {"write_file", std::nullopt}}) {
    EXPECT_EQ(tool_timeout_seconds(c.name), c.seconds) << c.name;
  }
}

// A handler that polls its token until cancelled: the watchdog cancels the call's child token at
// the deadline, the generation stays untouched, and the outcome is the time-out outcome.
TEST(ToolTimeouts, AHangingHandlerEndsAtTheDeadline) {
  ManualClock clock;
  runtime::CancellationToken generation;
  std::promise<void> started;
  std::future<WorkspaceToolOutcome> result = std::async(std::launch::async, [&] {
    return run_timed_tool_call("read_file", generation, clock, [&](const runtime::CancellationToken& token) {
      std::promise<void> cancelled;
      runtime::CancellationToken watched = token;
      auto id = watched.on_cancel([&] { cancelled.set_value(); });
      started.set_value();
      cancelled.get_future().wait();
      watched.remove_callback(id);
      return own_outcome();
    });
  });
  started.get_future().wait();
  clock.advance(10000ms);
  WorkspaceToolOutcome outcome = result.get();
  EXPECT_EQ(outcome.content, "Workspace tool timed out after 10000ms");
  EXPECT_EQ(outcome.tool_call_id, "c1");
  EXPECT_FALSE(outcome.artifact);
  EXPECT_FALSE(generation.is_cancelled());
}

TEST(ToolTimeouts, TheGenerationsCancellationKeepsTheCallsOwnOutcome) {
  ManualClock clock;
  runtime::CancellationToken generation;
  WorkspaceToolOutcome outcome =
      run_timed_tool_call("search_text", generation, clock, [&](const runtime::CancellationToken& token) {
        generation.cancel();
        EXPECT_TRUE(token.is_cancelled());  // the child follows its parent
        clock.advance(60s);
        return own_outcome();
      });
  EXPECT_EQ(outcome.content, "own");
}

TEST(ToolTimeouts, AThrowingCallEndsItsWatchdogAndPropagates) {
  ManualClock clock;
  runtime::CancellationToken generation;
  EXPECT_THROW(run_timed_tool_call("read_file", generation, clock,
                                   [](const runtime::CancellationToken&) -> WorkspaceToolOutcome {
                                     throw std::runtime_error("bug");
                                   }),
               std::runtime_error);
}

}  // namespace
}  // namespace mirel::agent::tools
