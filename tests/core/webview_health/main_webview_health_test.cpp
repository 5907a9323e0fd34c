#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/webview_health/main_webview_health.h"
#include "support/logged_lines.h"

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

using mirel::testing::runtime_log_records;

TEST_F(HeartbeatTest, LogsEstablishedOnceAndEachStallAndRecoveryWithTheHighestSequence) {
  // Sequences no other test uses, so that the lines found are this test's.
  health_.record_heartbeat(7'100'001, true);
  health_.record_heartbeat(7'100'003, true);
  health_.record_heartbeat(7'100'002, true);
  cycle(6001);
  cycle(2000);  // stale twice: recovery requested
  cycle(2000);
  cycle(2000, MonitorInputs{true, 0});  // stale twice more, UI thread stalled
  now_ += 1000;
  health_.record_heartbeat(7'100'004, true);
  cycle(1000);  // fresh again
  cycle(2000);  // still fresh: no second "recovered"
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));

  EXPECT_EQ(runtime_log_records("INFO", "Main WebView heartbeat established sequence=7100001"), 1u);
  EXPECT_EQ(mirel::testing::runtime_log_lines_with("established sequence=710000").size(), 1u)
      << "established must be logged for the first heartbeat only";
  EXPECT_EQ(runtime_log_records("ERROR",
                                "Main WebView heartbeat stalled; requesting surface recovery sequence=7100003"),
            1u);
  EXPECT_EQ(runtime_log_records("ERROR",
                                "Main WebView heartbeat stalled; native UI thread is stalled sequence=7100003"),
            1u);
  EXPECT_EQ(runtime_log_records("INFO", "Main WebView heartbeat recovered sequence=7100004"), 1u);
  EXPECT_EQ(window_->recoveries, 1);
}

TEST(HeartbeatCommand, AnswersFalseWithoutAMonitor) {
  EXPECT_FALSE(main_webview_heartbeat(1, true));
}

}  // namespace
}  // namespace mirel::webview_health
