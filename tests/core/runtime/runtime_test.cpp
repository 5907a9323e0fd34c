#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "core/runtime/cancellation.h"

namespace mirel::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsMoveOnlyTasksAndBlockingWork) {
  Runtime runtime({.worker_threads = 2, .blocking_threads = 2, .thread_name = "mirel-test-worker"});
  std::promise<std::thread::id> posted;
  auto captured = std::make_unique<int>(7);
  runtime.post([&posted, captured = std::move(captured)] {
    EXPECT_EQ(*captured, 7);
    posted.set_value(std::this_thread::get_id());
  });
  EXPECT_NE(posted.get_future().get(), std::this_thread::get_id());

  auto blocking = runtime.spawn_blocking([owned = std::make_unique<int>(42)] { return *owned; });
  EXPECT_EQ(blocking.get(), 42);
}

// One worker thread runs posted work in order, so a marker timer that fires after the others
// were handed over shows that everything due before it has run.
class RuntimeTimers : public ::testing::Test {
 protected:
  void settle() {
    std::promise<void> marker;
    runtime_.run_after(0ms, [&marker] { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(10s), std::future_status::ready);
  }

  ManualClock clock_;
  Runtime runtime_{{.worker_threads = 1, .blocking_threads = 1, .thread_name = "mirel-test-timer", .clock = &clock_}};
};

TEST_F(RuntimeTimers, FireWhenTheClockReachesTheirTime) {
  std::atomic<int> fired{0};
  runtime_.run_after(1000ms, [&fired] { fired += 1; });
  runtime_.run_after(3000ms, [&fired] { fired += 10; });
  settle();
  EXPECT_EQ(fired.load(), 0);
  clock_.advance(999ms);
  settle();
  EXPECT_EQ(fired.load(), 0);
  clock_.advance(1ms);
  settle();
  EXPECT_EQ(fired.load(), 1);
  clock_.advance(5000ms);
  settle();
  EXPECT_EQ(fired.load(), 11);
}

TEST_F(RuntimeTimers, CancelledTimersNeverRunEvenWhenAlreadyDue) {
  std::atomic<bool> ran{false};
  TimerHandle early = runtime_.run_after(100ms, [&ran] { ran = true; });
  early.cancel();
  clock_.advance(200ms);
  settle();
  EXPECT_FALSE(ran.load());

  // Due and handed to the worker, which is busy: the cancel still wins.
  std::promise<void> release;
  std::promise<void> busy;
  runtime_.post([&busy, wait = release.get_future().share()] {
    busy.set_value();
    wait.wait();
  });
  busy.get_future().wait();
  TimerHandle due = runtime_.run_after(0ms, [&ran] { ran = true; });
  // The watcher hands the due timer to the busy worker, before or after the cancel: either way
  // it must not run. A marker due after it shows the worker has passed it.
  std::promise<void> handed;
  runtime_.run_after(0ms, [&handed] { handed.set_value(); });
  due.cancel();
  release.set_value();
  ASSERT_EQ(handed.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(ran.load());
}

TEST(RuntimeShutdown, DropsPendingTimers) {
  ManualClock clock;
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1, .clock = &clock});
  runtime->run_after(1h, [] { ADD_FAILURE() << "ran after shutdown"; });
  runtime.reset();
  clock.advance(2h);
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

// A removal racing a cancel on another thread: a callback the cancel has not reached is dropped,
// and the removal of the running one returns only after it finished.
TEST(CancellationToken, RemovalDuringACancelDropsOrWaits) {
  CancellationToken token;
  std::promise<void> first_started;
  std::promise<void> release_first;
  std::atomic<bool> first_finished{false};
  std::atomic<bool> second_ran{false};
  const auto first = token.on_cancel([&, wait = release_first.get_future().share()] {
    first_started.set_value();
    wait.wait();
    first_finished = true;
  });
  const auto second = token.on_cancel([&second_ran] { second_ran = true; });
  std::thread canceller([&token] { token.cancel(); });
  first_started.get_future().wait();

  token.remove_callback(second);
  auto removal = std::async(std::launch::async, [&] {
    token.remove_callback(first);
    return first_finished.load();
  });
  EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout);  // still running: the removal waits
  release_first.set_value();
  EXPECT_TRUE(removal.get());
  canceller.join();
  EXPECT_FALSE(second_ran.load());

  // A callback removing itself while it runs does not wait for itself.
  CancellationToken self;
  std::uint64_t id = 0;
  std::promise<std::uint64_t> id_known;
  auto known = id_known.get_future().share();
  id = self.on_cancel([&self, known] { self.remove_callback(known.get()); });
  id_known.set_value(id);
  self.cancel();
}

// A child follows its parent but not the other way round; once it is gone the parent forgets it.
TEST(CancellationToken, ChildTokensFollowTheirParentOnly) {
  CancellationToken parent;
  {
    ChildCancellationToken child(parent);
    child.cancel();
    EXPECT_TRUE(child.token().is_cancelled());
    EXPECT_FALSE(parent.is_cancelled());
  }
  std::optional<ChildCancellationToken> alive;
  alive.emplace(parent);
  CancellationToken seen = alive->token();
  {
    ChildCancellationToken gone(parent);
  }
  parent.cancel();
  EXPECT_TRUE(seen.is_cancelled());
  ChildCancellationToken late(parent);  // made from a cancelled parent: cancelled at once
  EXPECT_TRUE(late.token().is_cancelled());
}

}  // namespace
}  // namespace mirel::runtime
