#include <gtest/gtest.h>

#include <memory>

#include "core/webview_health/main_webview_health.h"

namespace mirel::webview_health {
namespace {

struct FakeWindow : MonitoredWindow {
  bool shown = true;
  bool iconified = false;
  int recoveries = 0;
  bool exists() override { return true; }
  bool visible() override { return shown; }
  bool minimized() override { return iconified; }
  void request_display_recovery() override { ++recoveries; }
};

class HeartbeatTest : public ::testing::Test {
 protected:
  HeartbeatTest()
      : window_(std::make_shared<FakeWindow>()), health_(window_, [this] { return now_; }) {}
  // One monitor cycle, `ms` after the previous one.
  void cycle(std::uint64_t ms, MonitorInputs inputs = {}) {
    now_ += ms;
    health_.run_cycle(inputs);
  }
  std::uint64_t now_ = 1'000'000;
  std::shared_ptr<FakeWindow> window_;
  MainWebviewHealth health_;
};

TEST_F(HeartbeatTest, StaleHeartbeatSeenTwiceRequestsRecoveryAtMostEveryThirtySeconds) {
  health_.record_heartbeat(1, true);
  cycle(2000);
  cycle(2000);
  cycle(2000);  // 6000 ms old: still fresh
  EXPECT_EQ(window_->recoveries, 0);
  cycle(1);     // 6001 ms: stale, seen once
  EXPECT_EQ(window_->recoveries, 0);
  cycle(2000);  // the same stale heartbeat again
  EXPECT_EQ(window_->recoveries, 1);
  // Acted on every second cycle (4 s, 8 s, ... after the request), but never within 30 s.
  for (int i = 0; i < 15; ++i) cycle(2000);
  EXPECT_EQ(window_->recoveries, 1);
  cycle(2000);  // 32 s: the first acting cycle at least 30 s after the request
  EXPECT_EQ(window_->recoveries, 2);
}

TEST_F(HeartbeatTest, AStalledUiThreadOnlyLogs) {
  health_.record_heartbeat(1, true);
  for (int i = 0; i < 8; ++i) cycle(2000, MonitorInputs{true, 0});
  EXPECT_EQ(window_->recoveries, 0);
}

TEST_F(HeartbeatTest, NotJudgedWhileInactiveHiddenMinimisedOrJustResumed) {
  health_.record_heartbeat(1, false);
  for (int i = 0; i < 8; ++i) cycle(2000);
  health_.record_heartbeat(2, true);
  window_->shown = false;
  for (int i = 0; i < 8; ++i) cycle(2000);
  window_->shown = true;
  window_->iconified = true;
  for (int i = 0; i < 8; ++i) cycle(2000);
  window_->iconified = false;
  for (int i = 0; i < 8; ++i) cycle(2000, MonitorInputs{false, now_ + 2000});  // a resume always within 5 s
  EXPECT_EQ(window_->recoveries, 0);
  // Back to normal: two stale sightings are needed afresh.
  cycle(2000);
  EXPECT_EQ(window_->recoveries, 0);
  cycle(2000);
  EXPECT_EQ(window_->recoveries, 1);
}

TEST_F(HeartbeatTest, NoJudgingBeforeTheFirstHeartbeat) {
  for (int i = 0; i < 10; ++i) cycle(2000);
  EXPECT_EQ(window_->recoveries, 0);
}

TEST_F(HeartbeatTest, SequenceOnlyRisesButEveryHeartbeatCounts) {
  health_.record_heartbeat(10, true);
  now_ += 500;
  health_.record_heartbeat(4, true);
  EXPECT_EQ(health_.highest_sequence(), 10u);
  EXPECT_EQ(health_.last_heartbeat_ms(), now_);
}

TEST(HeartbeatCommand, AnswersFalseWithoutAMonitor) {
  EXPECT_FALSE(main_webview_heartbeat(1, true));
}

}  // namespace
}  // namespace mirel::webview_health
