#pragma once
// A bounded multi-producer channel. Senders wait while it is full; a send fails
// once the receiver is gone; the receiver sees the end once every sender is gone
// and the queue is empty.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mirel::runtime {

namespace detail {
template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
  std::mutex lock;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Waits for room; false (and the value dropped) when the receiver is gone.
  bool send(T value) {
    std::unique_lock lock(state_->lock);
    state_->changed.wait(lock, [this] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->changed.notify_all();
    return true;
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->lock);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->lock);
      --state_->senders;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->lock);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_->changed.notify_all();
  }

  // The next value; none once every sender is gone and nothing is queued, or
  // when `timeout` passes first.
  std::optional<T> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds::max()) {
    std::unique_lock lock(state_->lock);
    auto ready = [this] { return !state_->queue.empty() || state_->senders == 0; };
    if (timeout == std::chrono::milliseconds::max()) {
      state_->changed.wait(lock, ready);
    } else if (!state_->changed.wait_for(lock, timeout, ready)) {
      return std::nullopt;
    }
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    lock.unlock();
    state_->changed.notify_all();
    return value;
  }

  // True once every sender is gone.
  bool closed() const {
    std::lock_guard lock(state_->lock);
    return state_->senders == 0;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace mirel::runtime
