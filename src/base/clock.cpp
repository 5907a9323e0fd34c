#include "base/clock.h"

#include <time.h>

#include <limits>

namespace mirel {
namespace {

class SystemClock final : public Clock {
 public:
  std::uint64_t wall_ms() const override { return wall_ms_of(std::chrono::system_clock::now()); }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
  std::uint64_t boot_ms() const override {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

std::uint64_t wall_ms_of(std::chrono::system_clock::time_point time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint64_t>(ms);  // int64 milliseconds always fit into u64
}

ManualClock::ManualClock(std::uint64_t wall_ms, std::uint64_t boot_ms)
    : wall_ms_(wall_ms), boot_ms_(boot_ms), monotonic_(std::chrono::steady_clock::time_point{}) {}

std::uint64_t ManualClock::wall_ms() const {
  std::lock_guard lock(mutex_);
  return wall_ms_;
}

std::chrono::steady_clock::time_point ManualClock::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

std::uint64_t ManualClock::boot_ms() const {
  std::lock_guard lock(mutex_);
  return boot_ms_;
}

std::uint64_t ManualClock::add_step_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ManualClock::remove_step_listener(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::map<std::uint64_t, std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    auto step = static_cast<std::uint64_t>(by.count() < 0 ? 0 : by.count());
    auto saturating_add = [step](std::uint64_t value) {
      return value > std::numeric_limits<std::uint64_t>::max() - step
                 ? std::numeric_limits<std::uint64_t>::max()
                 : value + step;
    };
    wall_ms_ = saturating_add(wall_ms_);
    boot_ms_ = saturating_add(boot_ms_);
    monotonic_ += std::chrono::milliseconds(step);
    listeners = listeners_;
  }
  // Outside the lock: a listener reads the clock.
  for (auto& [id, listener] : listeners) listener();
}

void ManualClock::set_wall_ms(std::uint64_t wall_ms) {
  std::lock_guard lock(mutex_);
  wall_ms_ = wall_ms;
}

}  // namespace mirel
