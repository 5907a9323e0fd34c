#pragma once
// The task runtime: a worker pool for short non-blocking tasks and I/O (a
// Boost.Asio io_context, so sockets and timers live on it), a blocking pool for
// work that waits on files, processes or the network, and cancellable timers.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace mirel::runtime {

struct RuntimeOptions {
  unsigned worker_threads = 0;    // 0: one per processor, at least 2
  unsigned blocking_threads = 8;
  std::string thread_name = "mirel-worker";
};

// A scheduled timer; cancelling stops a callback that has not started yet.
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
  // Stops both pools and joins their threads; queued work that has not started is dropped.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  void post(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }

  template <typename F>
  auto spawn_blocking(F task) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(task));
    auto future = packaged->get_future();
    boost::asio::post(blocking_, [packaged] { (*packaged)(); });
    return future;
  }

  // Runs `callback` on the worker pool after `delay`.
  TimerHandle run_after(std::chrono::milliseconds delay, std::function<void()> callback);

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

// The program's shared runtime, created on first use and kept until the process ends.
Runtime& shared_runtime();

// Names the calling thread: the full name is for logs; the OS keeps its first 15 bytes.
void set_current_thread_name(const std::string& name);

}  // namespace mirel::runtime
