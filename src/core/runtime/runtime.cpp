#include "core/runtime/runtime.h"

#include <pthread.h>

#include <boost/asio/steady_timer.hpp>

namespace mirel::runtime {

struct TimerHandle::State {
  explicit State(boost::asio::io_context& io) : timer(io) {}
  boost::asio::steady_timer timer;
};

void TimerHandle::cancel() {
  if (!state_) return;
  // The timer object belongs to the worker pool's threads; cancel it there.
  auto state = state_;
  boost::asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
}

void set_current_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

Runtime::Runtime(RuntimeOptions options)
    : work_(boost::asio::make_work_guard(io_)), blocking_(options.blocking_threads) {
  unsigned count = options.worker_threads;
  if (count == 0) count = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this, name = options.thread_name] {
      set_current_thread_name(name);
      io_.run();
    });
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.stop();
  blocking_.join();
}

TimerHandle Runtime::run_after(std::chrono::milliseconds delay, std::function<void()> callback) {
  auto state = std::make_shared<TimerHandle::State>(io_);
  state->timer.expires_after(delay);
  // The callback keeps the timer alive until it has run or was cancelled.
  state->timer.async_wait([state, callback = std::move(callback)](const boost::system::error_code& error) {
    if (!error) callback();
  });
  return TimerHandle(state);
}

Runtime& shared_runtime() {
  static Runtime* runtime = new Runtime();  // worker threads run until the process ends
  return *runtime;
}

}  // namespace mirel::runtime
