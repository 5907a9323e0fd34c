#include "core/runtime/cancellation.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace mirel::runtime {

struct CancellationToken::State {
  std::atomic<bool> cancelled{false};
  std::mutex lock;
  std::condition_variable finished;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // The callback that `cancel()` is running, and its thread.
  std::uint64_t running = 0;
  std::thread::id running_thread;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() {
  std::unique_lock lock(state_->lock);
  if (state_->cancelled.exchange(true)) return;
  // One at a time, each taken out under the lock, so a removal either drops a callback before it
  // starts or waits for it to finish; each runs outside the lock.
  while (!state_->callbacks.empty()) {
    auto next = state_->callbacks.begin();
    std::function<void()> callback = std::move(next->second);
    state_->running = next->first;
    state_->running_thread = std::this_thread::get_id();
    state_->callbacks.erase(next);
    lock.unlock();
    callback();
    callback = nullptr;
    lock.lock();
    state_->running = 0;
    state_->finished.notify_all();
  }
}

bool CancellationToken::is_cancelled() const { return state_->cancelled.load(); }

std::uint64_t CancellationToken::on_cancel(std::function<void()> callback) {
  {
    std::lock_guard lock(state_->lock);
    if (!state_->cancelled.load()) {
      std::uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

void CancellationToken::remove_callback(std::uint64_t id) {
  if (id == 0) return;  // ran at registration
  std::unique_lock lock(state_->lock);
  if (state_->callbacks.erase(id) > 0) return;
  if (state_->running == id && state_->running_thread == std::this_thread::get_id()) return;
  state_->finished.wait(lock, [&] { return state_->running != id; });
}

ChildCancellationToken::ChildCancellationToken(const CancellationToken& parent) : parent_(parent) {
  link_ = parent_.on_cancel([child = token_]() mutable { child.cancel(); });
}

ChildCancellationToken::~ChildCancellationToken() { parent_.remove_callback(link_); }

}  // namespace mirel::runtime
