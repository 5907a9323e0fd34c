#include "core/runtime/cancellation.h"

#include <atomic>
#include <map>
#include <mutex>

namespace mirel::runtime {

struct CancellationToken::State {
  std::atomic<bool> cancelled{false};
  std::mutex lock;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->lock);
    if (state_->cancelled.exchange(true)) return;
    callbacks.swap(state_->callbacks);
  }
  for (auto& [id, callback] : callbacks) callback();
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
  std::lock_guard lock(state_->lock);
  state_->callbacks.erase(id);
}

}  // namespace mirel::runtime
