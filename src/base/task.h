#pragma once
// A task: any callable of no arguments, move-only ones included (a packaged task, a promise, a
// unique_ptr capture), which std::function cannot hold. Tasks are moved, never copied.

#include <memory>
#include <type_traits>
#include <utility>

namespace mirel {

class Task {
 public:
  Task() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task> &&
                                              std::is_invocable_v<std::decay_t<F>&>>>
  Task(F&& callable)  // NOLINT: implicit, like std::function
      : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(callable))) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->run(); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F&& f) : callable(std::move(f)) {}
    explicit Model(const F& f) : callable(f) {}
    void run() override { callable(); }
    F callable;
  };
  std::unique_ptr<Concept> impl_;
};

}  // namespace mirel
