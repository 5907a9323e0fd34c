#pragma once
// Time as the program reads it. Code whose behaviour depends on time-outs takes a
// `Clock&` so tests drive time with a `ManualClock` instead of sleeping.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace mirel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC; 0 before 1970, saturating at the top.
  virtual std::uint64_t wall_ms() const = 0;
  // A clock that never steps back; for deadlines and ages inside one process.
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
  // Milliseconds since boot, sleep included; shared by every process of the machine,
  // so deadlines passed between processes are points on it.
  virtual std::uint64_t boot_ms() const = 0;

  // A real clock moves by itself, so a waiter may sleep until a point on it. A clock that moves
  // only in steps (a ManualClock) calls its step listeners after each step instead, and a waiter
  // waits for those calls.
  virtual bool moves_by_itself() const { return true; }
  virtual std::uint64_t add_step_listener(std::function<void()>) { return 0; }
  virtual void remove_step_listener(std::uint64_t) {}
};

// The real clocks.
Clock& system_clock();

// Converts a wall time point as `Clock::wall_ms` does.
std::uint64_t wall_ms_of(std::chrono::system_clock::time_point time);

// A clock that moves only when told; starts at the given values.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t wall_ms = 1'700'000'000'000, std::uint64_t boot_ms = 1'000'000);

  std::uint64_t wall_ms() const override;
  std::chrono::steady_clock::time_point monotonic_now() const override;
  std::uint64_t boot_ms() const override;

  bool moves_by_itself() const override { return false; }
  std::uint64_t add_step_listener(std::function<void()> listener) override;
  void remove_step_listener(std::uint64_t id) override;

  // Moves every reading forward, then calls the step listeners.
  void advance(std::chrono::milliseconds by);
  // Sets the wall clock only (it may step either way, as a real one can).
  void set_wall_ms(std::uint64_t wall_ms);

 private:
  mutable std::mutex mutex_;
  std::uint64_t wall_ms_;
  std::uint64_t boot_ms_;
  std::chrono::steady_clock::time_point monotonic_;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::function<void()>> listeners_;
};

}  // namespace mirel
