#include "core/webview_health/main_webview_health.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "platform/named_worker.h"

namespace mirel::webview_health {
namespace {

constexpr std::uint64_t kStaleAfterMs = 6000;
constexpr std::uint64_t kPowerResumeGraceMs = 5000;
constexpr std::uint64_t kRecoverySpacingMs = 30000;
constexpr auto kCycle = std::chrono::seconds(2);

struct MonitorSlot {
  std::mutex mutex;
  std::shared_ptr<MainWebviewHealth> state;
  std::unique_ptr<platform::NamedWorker> worker;
};

MonitorSlot& slot() {
  static MonitorSlot s;
  return s;
}

std::shared_ptr<MainWebviewHealth> current_state() {
  std::lock_guard lock(slot().mutex);
  return slot().state;
}

}  // namespace

std::uint64_t monotonic_now_ms() { return system_clock().boot_ms(); }

MainWebviewHealth::MainWebviewHealth(std::shared_ptr<MonitoredWindow> window, std::function<std::uint64_t()> now_ms)
    : window_(std::move(window)), now_ms_(std::move(now_ms)), last_heartbeat_ms_(now_ms_()) {
  observed_ = last_heartbeat_ms_.load();
}

void MainWebviewHealth::record_heartbeat(std::uint64_t sequence, bool active) {
  std::uint64_t highest = highest_sequence_.load();
  while (sequence > highest && !highest_sequence_.compare_exchange_weak(highest, sequence)) {
  }
  last_heartbeat_ms_.store(now_ms_());
  active_.store(active);
  if (!established_.exchange(true)) {
    write_diagnostic_log("INFO", "Main WebView heartbeat established sequence=" + std::to_string(sequence));
  }
}

void MainWebviewHealth::run_cycle(const MonitorInputs& inputs) {
  const std::uint64_t now = now_ms_();
  const std::uint64_t current = last_heartbeat_ms_.load();
  const std::uint64_t previous = std::exchange(observed_, current);

  const bool just_resumed = inputs.last_power_resume_ms != 0 && now >= inputs.last_power_resume_ms &&
                            now - inputs.last_power_resume_ms <= kPowerResumeGraceMs;
  if (!established_.load() || just_resumed || !active_.load() || !window_->exists() || !window_->visible() ||
      window_->minimized()) {
    stall_logged_ = false;
    armed_once_ = false;
    return;
  }

  const std::uint64_t age = now > current ? now - current : 0;
  if (age <= kStaleAfterMs) {
    if (stall_logged_) {
      write_diagnostic_log("INFO",
                           "Main WebView heartbeat recovered sequence=" + std::to_string(highest_sequence_.load()));
    }
    stall_logged_ = false;
    armed_once_ = false;
    return;
  }

  if (current != previous || !armed_once_) {
    armed_once_ = true;
    return;
  }

  const std::string sequence = std::to_string(highest_sequence_.load());
  if (inputs.ui_thread_stalled) {
    write_diagnostic_log("ERROR", "Main WebView heartbeat stalled; native UI thread is stalled sequence=" + sequence);
  } else {
    const std::uint64_t last_request = last_recovery_request_ms_.load();
    if (last_request == 0 || now - last_request >= kRecoverySpacingMs) {
      last_recovery_request_ms_.store(now);
      write_diagnostic_log("ERROR",
                           "Main WebView heartbeat stalled; requesting surface recovery sequence=" + sequence);
      window_->request_display_recovery();
    }
  }
  stall_logged_ = true;
  armed_once_ = false;
}

Status start_main_webview_health_monitor(std::shared_ptr<MonitoredWindow> window,
                                         std::function<MonitorInputs()> inputs) {
  if (current_state()) return {};
  auto state = std::make_shared<MainWebviewHealth>(std::move(window), monotonic_now_ms);
  {
    std::lock_guard lock(slot().mutex);
    if (slot().state) return fail("Main WebView health monitor was initialized concurrently");
    slot().state = state;
  }
  auto worker = platform::NamedWorker::start("mirel-main-webview-health");
  if (!worker) return fail("Unable to start main WebView health monitor: " + worker.error().message);
  platform::NamedWorker* thread = worker->get();
  thread->post([state, thread, inputs = std::move(inputs)] {
    while (!thread->wait_for_stop(kCycle) && state->running()) {
      state->run_cycle(inputs ? inputs() : MonitorInputs{});
    }
  });
  {
    std::lock_guard lock(slot().mutex);
    slot().worker = std::move(worker).value();
  }
  write_diagnostic_log("INFO", "Main WebView heartbeat monitor started");
  return {};
}

bool main_webview_heartbeat(std::uint64_t sequence, bool active) {
  auto state = current_state();
  if (!state) return false;
  state->record_heartbeat(sequence, active);
  return true;
}

void stop_main_webview_health_monitor() {
  std::unique_ptr<platform::NamedWorker> worker;
  {
    std::lock_guard lock(slot().mutex);
    if (slot().state) slot().state->stop();
    worker = std::move(slot().worker);
  }
  if (worker) worker->stop();  // outside the lock: the last cycle may still be logging
}

}  // namespace mirel::webview_health
