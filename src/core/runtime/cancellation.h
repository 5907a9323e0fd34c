#pragma once
// A cancellation token shared between the one who cancels and the work that
// watches for it. Copies share one state.

#include <cstdint>
#include <functional>
#include <memory>

namespace mirel::runtime {

class CancellationToken {
 public:
  CancellationToken();

  // Idempotent; runs the registered callbacks once, on the cancelling thread,
  // outside any lock.
  void cancel();
  bool is_cancelled() const;

  // Runs `callback` on cancel, or at once when already cancelled. The id removes it.
  std::uint64_t on_cancel(std::function<void()> callback);
  // After it returns the callback never runs and is not running, so what it captured may go:
  // one not yet run by a concurrent `cancel()` is dropped, one running on another thread is
  // waited for (one running on this thread, which is removing itself, is not).
  void remove_callback(std::uint64_t id);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A token of its own, cancelled with its parent (at once when the parent already is); cancelling
// it leaves the parent untouched. The link to the parent ends with this object, so a long-lived
// parent does not collect one callback per child.
class ChildCancellationToken {
 public:
  explicit ChildCancellationToken(const CancellationToken& parent);
  ~ChildCancellationToken();
  ChildCancellationToken(const ChildCancellationToken&) = delete;
  ChildCancellationToken& operator=(const ChildCancellationToken&) = delete;

  const CancellationToken& token() const { return token_; }
  void cancel() { token_.cancel(); }

 private:
  CancellationToken parent_;
  CancellationToken token_;
  std::uint64_t link_ = 0;
};

}  // namespace mirel::runtime
