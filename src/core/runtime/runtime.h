#pragma once
// The task runtime: a worker pool for short non-blocking tasks and I/O (a
// Boost.Asio io_context, so sockets live on it), a blocking pool for work that
// waits on files, processes or the network, and cancellable timers on the
// runtime's clock (a test gives a ManualClock and advances it instead of sleeping).

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/task.h"

namespace mirel::platform {
class NamedWorker;
}

namespace mirel::runtime {

struct RuntimeOptions {
  unsigned worker_threads = 0;    // 0: one per processor, at least 2
  unsigned blocking_threads = 8;
  std::string thread_name = "mirel-worker";
  Clock* clock = nullptr;  // the clock timers read (outlives the runtime); none: the system clock
};

// A scheduled timer. After `cancel` returns, a callback that had not started never runs; one
// that already started finishes.
class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();

 private:
  friend class Runtime;
  struct State;
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Stops the timers and both pools and joins their threads; queued work and pending timers that
  // have not started are dropped.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  void post(Task task) { boost::asio::post(io_, std::move(task)); }

  template <typename F>
  auto spawn_blocking(F task) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> packaged(std::move(task));
    auto future = packaged.get_future();
    boost::asio::post(blocking_, Task(std::move(packaged)));
    return future;
  }

  // Runs `callback` on the worker pool once `delay` has passed on the runtime's clock.
  TimerHandle run_after(std::chrono::milliseconds delay, Task callback);

 private:
  class Timers;

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::unique_ptr<Timers> timers_;
};

// The program's shared runtime, created on first use and kept until the process ends.
Runtime& shared_runtime();

}  // namespace mirel::runtime
