#include <gtest/gtest.h>

#include "base/clock.h"

namespace mirel {
namespace {

TEST(Clock, WallTimeSaturatesBelowTheEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(wall_ms_of(system_clock::time_point(milliseconds(-5))), 0u);
  EXPECT_EQ(wall_ms_of(system_clock::time_point(milliseconds(1234))), 1234u);
  EXPECT_GT(system_clock().wall_ms(), 1'600'000'000'000u);
  EXPECT_GT(system_clock().boot_ms(), 0u);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(1000, 50);
  auto start = clock.monotonic_now();
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(clock.wall_ms(), 1250u);
  EXPECT_EQ(clock.boot_ms(), 300u);
  EXPECT_EQ(clock.monotonic_now() - start, std::chrono::milliseconds(250));
  clock.set_wall_ms(10);  // a wall clock step back leaves the others alone
  EXPECT_EQ(clock.wall_ms(), 10u);
  EXPECT_EQ(clock.boot_ms(), 300u);
}

}  // namespace
}  // namespace mirel
