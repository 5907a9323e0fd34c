#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/runtime/cancellation.h"

namespace mirel::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsTasksBlockingWorkAndTimers) {
  Runtime runtime({.worker_threads = 2, .blocking_threads = 2, .thread_name = "mirel-test-worker"});
  std::promise<std::thread::id> posted;
  runtime.post([&posted] { posted.set_value(std::this_thread::get_id()); });
  EXPECT_NE(posted.get_future().get(), std::this_thread::get_id());

  auto blocking = runtime.spawn_blocking([] { return 42; });
  EXPECT_EQ(blocking.get(), 42);

  std::promise<void> fired;
  runtime.run_after(10ms, [&fired] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);

  std::atomic<bool> cancelled_ran{false};
  TimerHandle handle = runtime.run_after(50ms, [&cancelled_ran] { cancelled_ran = true; });
  handle.cancel();
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(cancelled_ran.load());

  // A timer still pending when the runtime ends is dropped without running.
  runtime.run_after(1h, [] { ADD_FAILURE() << "ran after shutdown"; });
}

TEST(CancellationToken, RunsCallbacksOnceAndLateRegistrationsAtOnce) {
  CancellationToken token;
  CancellationToken copy = token;
  int runs = 0;
  auto removed = token.on_cancel([&runs] { runs += 100; });
  token.on_cancel([&runs] { runs += 1; });
  token.remove_callback(removed);
  EXPECT_FALSE(copy.is_cancelled());
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(runs, 1);
  token.on_cancel([&runs] { runs += 10; });
  EXPECT_EQ(runs, 11);
}

}  // namespace
}  // namespace mirel::runtime
