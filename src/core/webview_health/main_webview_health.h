#pragma once
// Watches the heartbeat the main window's page sends. When heartbeats stop
// while the window is shown, the monitor asks the window for a surface
// recovery (at most every 30 s), unless the native UI thread itself is stalled,
// in which case it only logs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace mirel::webview_health {

// What the monitor needs of the main window; called from the monitor thread.
class MonitoredWindow {
 public:
  virtual ~MonitoredWindow() = default;
  virtual bool exists() = 0;
  virtual bool visible() = 0;
  virtual bool minimized() = 0;
  virtual void request_display_recovery() = 0;
};

struct MonitorInputs {
  bool ui_thread_stalled = false;
  std::uint64_t last_power_resume_ms = 0;  // 0: none
};

// The shared state and one cycle of the monitor, apart from its thread so
// that the judging can be driven step by step.
class MainWebviewHealth {
 public:
  MainWebviewHealth(std::shared_ptr<MonitoredWindow> window, std::function<std::uint64_t()> now_ms);

  // The body of the `main_webview_heartbeat` command once a monitor exists.
  void record_heartbeat(std::uint64_t sequence, bool active);

  // One 2-second cycle (the wait excluded).
  void run_cycle(const MonitorInputs& inputs);

  bool running() const { return running_.load(); }
  void stop() { running_.store(false); }
  std::uint64_t highest_sequence() const { return highest_sequence_.load(); }
  std::uint64_t last_heartbeat_ms() const { return last_heartbeat_ms_.load(); }

 private:
  std::shared_ptr<MonitoredWindow> window_;
  std::function<std::uint64_t()> now_ms_;
  std::atomic<std::uint64_t> last_heartbeat_ms_;
  std::atomic<std::uint64_t> highest_sequence_{0};
  std::atomic<std::uint64_t> last_recovery_request_ms_{0};
  std::atomic<bool> running_{true};
  std::atomic<bool> established_{false};
  std::atomic<bool> active_{true};
  // Touched only by the monitor's cycles.
  std::uint64_t observed_ = 0;
  bool armed_once_ = false;
  bool stall_logged_ = false;
};

// Starts the process-wide monitor thread `mirel-main-webview-health` once.
// `inputs` is read every cycle (UI stall flag, last power resume).
Status start_main_webview_health_monitor(std::shared_ptr<MonitoredWindow> window,
                                         std::function<MonitorInputs()> inputs);

// The `main_webview_heartbeat` command: false when no monitor was started.
bool main_webview_heartbeat(std::uint64_t sequence, bool active);

// Marks the monitor inactive at exit; its thread ends after its current wait.
void stop_main_webview_health_monitor();

// Milliseconds of a clock that never steps back (boot time), so that changing
// the wall clock never makes a heartbeat look stale.
std::uint64_t monotonic_now_ms();

}  // namespace mirel::webview_health
