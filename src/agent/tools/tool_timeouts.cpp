#include "agent/tools/tool_timeouts.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace mirel::agent::tools {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeouts = std::to_array<std::pair<std::string_view, std::chrono::seconds>>({
    {"read_file", 10s},  {"read_line", 10s},   {"find_files", 20s}, {"git_status", 20s},
    {"git_log", 20s},    {"search_text", 20s}, {"web_search", 20s}, {"read_many", 30s},
    {"read_xlsx", 30s},  {"read_pdf", 30s},    {"git_diff", 30s},   {"mirel_knowledge_search", 150s},
});

// Shared by the call's thread, its watchdog and the wake-ups (clock steps, the generation's
// cancellation), which may outlive the call by a moment.
struct WatchState {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  bool timed_out = false;

  void wake() {
    { std::lock_guard lock(mutex); }  // the watchdog is either before its reading or waiting
    changed.notify_all();
  }
};

// Ends when the call finished or the generation was cancelled; at the deadline it marks the call
// timed out and then cancels the call's token. A real clock is re-read at least every 10 ms; a
// stepped clock wakes the watchdog at every step.
void watch_tool_timeout(WatchState& state, const Clock& clock, std::chrono::steady_clock::time_point deadline,
                        const runtime::CancellationToken& generation, runtime::ChildCancellationToken& call_token) {
  std::unique_lock lock(state.mutex);
  while (true) {
    if (state.finished || generation.is_cancelled()) return;
    auto now = clock.monotonic_now();
    if (now >= deadline) {
      state.timed_out = true;
      lock.unlock();
      call_token.cancel();
      return;
    }
    if (clock.moves_by_itself()) {
      state.changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, 10ms));
    } else {
      state.changed.wait(lock);
    }
  }
}

}  // namespace

std::optional<std::chrono::seconds> tool_timeout_seconds(std::string_view tool_name) {
  for (const auto& [name, seconds] : kTimeouts) {
    if (name == tool_name) return seconds;
  }
  return std::nullopt;
}

WorkspaceToolOutcome run_timed_tool_call(std::string_view tool_name, const runtime::CancellationToken& generation,
                                         Clock& clock, const TokenedToolRun& run) {
  auto timeout = tool_timeout_seconds(tool_name);
  if (!timeout) return run(generation);
  return run_with_tool_timeout(*timeout, generation, clock, run);
}

WorkspaceToolOutcome run_with_tool_timeout(std::chrono::nanoseconds timeout,
                                           const runtime::CancellationToken& generation, Clock& clock,
                                           const TokenedToolRun& run) {
  runtime::ChildCancellationToken call_token(generation);
  auto state = std::make_shared<WatchState>();
  // The deadline is fixed before anything runs, so a clock step right after the start counts.
  auto deadline = clock.monotonic_now() + timeout;
  std::uint64_t step_listener = clock.moves_by_itself()
                                    ? 0
                                    : clock.add_step_listener([state] { state->wake(); });
  runtime::CancellationToken watched_generation = generation;
  std::uint64_t cancel_listener = watched_generation.on_cancel([state] { state->wake(); });
  std::jthread watchdog([&, state] { watch_tool_timeout(*state, clock, deadline, generation, call_token); });

  auto finish = [&] {
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
    }
    state->changed.notify_all();
    if (watchdog.joinable()) watchdog.join();
    watched_generation.remove_callback(cancel_listener);
    if (step_listener != 0) clock.remove_step_listener(step_listener);
  };
  WorkspaceToolOutcome outcome;
  try {
    outcome = run(call_token.token());
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // The watchdog has ended, so its flag is final here.
  if (state->timed_out && !generation.is_cancelled()) return tool_timeout_result(outcome, timeout);
  return outcome;
}

}  // namespace mirel::agent::tools
