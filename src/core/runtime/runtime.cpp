#include "core/runtime/runtime.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/named_worker.h"

namespace mirel::runtime {

struct TimerHandle::State {
  enum Phase : int { pending, started, cancelled };
  std::atomic<int> phase{pending};
  Task callback;

  // Whoever moves the timer out of `pending` first decides: the runner runs it, cancel drops it.
  bool claim(Phase next) {
    int expected = pending;
    return phase.compare_exchange_strong(expected, next);
  }
};

void TimerHandle::cancel() {
  if (!state_ || !state_->claim(State::cancelled)) return;
  state_->callback = Task();  // nothing else touches a cancelled callback; free its captures now
}

// Due times on the runtime's clock, watched by one named thread that hands each due callback to
// the worker pool. A clock that moves by itself is slept on until the first due time; a stepped
// one wakes the thread at every step.
class Runtime::Timers {
 public:
  Timers(Clock& clock, boost::asio::io_context& io, const std::string& thread_name) : clock_(clock), io_(io) {
    if (!clock_.moves_by_itself()) {
      listener_ = clock_.add_step_listener([this] {
        { std::lock_guard lock(mutex_); }  // the watcher is either before its reading or waiting
        changed_.notify_all();
      });
    }
    auto worker = platform::NamedWorker::start(thread_name + "-timers");
    worker_ = std::move(worker).value();
    worker_->post([this] { watch(); });
  }

  ~Timers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_->stop();
    if (listener_ != 0) clock_.remove_step_listener(listener_);
  }

  void add(std::chrono::milliseconds delay, std::shared_ptr<TimerHandle::State> state) {
    {
      std::lock_guard lock(mutex_);
      due_.emplace(clock_.monotonic_now() + delay, std::move(state));
    }
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      if (first->first <= clock_.monotonic_now()) {
        auto state = std::move(first->second);
        due_.erase(first);
        boost::asio::post(io_, [state = std::move(state)] {
          if (state->claim(TimerHandle::State::started)) state->callback();
        });
        continue;
      }
      if (clock_.moves_by_itself()) changed_.wait_until(lock, first->first);
      else changed_.wait(lock);
    }
  }

  Clock& clock_;
  boost::asio::io_context& io_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<TimerHandle::State>> due_;
  bool stopping_ = false;
  std::uint64_t listener_ = 0;
  std::unique_ptr<platform::NamedWorker> worker_;
};

Runtime::Runtime(RuntimeOptions options)
    : work_(boost::asio::make_work_guard(io_)), blocking_(options.blocking_threads) {
  unsigned count = options.worker_threads;
  if (count == 0) count = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this, name = options.thread_name] {
      platform::name_current_thread(name);
      io_.run();
    });
  }
  timers_ = std::make_unique<Timers>(options.clock ? *options.clock : system_clock(), io_, options.thread_name);
}

Runtime::~Runtime() {
  timers_.reset();
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.stop();
  blocking_.join();
}

TimerHandle Runtime::run_after(std::chrono::milliseconds delay, Task callback) {
  auto state = std::make_shared<TimerHandle::State>();
  state->callback = std::move(callback);
  timers_->add(delay, state);
  return TimerHandle(state);
}

Runtime& shared_runtime() {
  static Runtime* runtime = new Runtime();  // worker threads run until the process ends
  return *runtime;
}

}  // namespace mirel::runtime
