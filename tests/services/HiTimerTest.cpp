// SPDX-License-Identifier: MIT
#include "services/HiTimer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "sim/VirtualClock.h"

namespace zerdix::services {
namespace {

using namespace std::chrono_literals;
using sim::VirtualClock;

// Counts pump calls and, like a real queue, lets time pass while it waits.
class CountingPump final : public platform::MessagePump {
 public:
  // Only counts calls; there is no queue to drain.
  void ProcessPending() override { ++processed; }
  // Advances the virtual clock by the smaller of timeout and step. This stands in for a message
  // arriving after step, or for none arriving before the timeout.
  void WaitForMessage(platform::Clock& clock, std::chrono::nanoseconds timeout) override {
    ++waits;
    clock.Sleep(std::min<std::chrono::nanoseconds>(timeout, step));
  }
  std::chrono::nanoseconds step = 1s;
  int processed = 0;
  int waits = 0;
};

// Before Start, Lap and Total read zero even though 5 s have passed on the clock.
TEST(HiTimer, LapIsZeroUntilStarted) {
  VirtualClock clock;
  HiTimer timer(clock);
  clock.Advance(5s);
  EXPECT_EQ(timer.Lap(), 0.0);
  EXPECT_EQ(timer.Total(), 0.0);
  // Start(true) begins from a cleared total. Later in this file, Start(false) keeps the
  // accumulated total instead.
  timer.Start(true);
  clock.Advance(1500ms);
  EXPECT_DOUBLE_EQ(timer.Lap(), 1.5);
  EXPECT_TRUE(timer.Running());
}

TEST(HiTimer, TotalAccumulatesAcrossIntervalsAndResets) {
  VirtualClock clock;
  HiTimer timer(clock);
  timer.Start(true);
  clock.Advance(2s);
  timer.Stop();
  EXPECT_DOUBLE_EQ(timer.Total(), 2.0);

  // Start(false) keeps the earlier 2 s, so the second interval brings the total to 2.5 s.
  timer.Start(false);
  clock.Advance(500ms);
  timer.Stop();
  EXPECT_DOUBLE_EQ(timer.Total(), 2.5);

  // A running interval counts up to the last lap.
  timer.Start(false);
  clock.Advance(1s);
  (void)timer.Lap();
  clock.Advance(7s);
  EXPECT_DOUBLE_EQ(timer.Total(), 3.5);

  // Start(true) clears the accumulated 3.5 s.
  timer.Start(true);
  EXPECT_DOUBLE_EQ(timer.Total(), 0.0);
  clock.Advance(250ms);
  timer.Stop();
  EXPECT_DOUBLE_EQ(timer.Total(), 0.25);
}

TEST(HiTimer, ResetStopsARunningTimer) {
  VirtualClock clock;
  HiTimer timer(clock);
  timer.Start(false);
  clock.Advance(1s);
  timer.Reset();
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(timer.Total(), 0.0);
}

// Waits of zero must return at once, with no pump calls and the clock still at 0.
TEST(HiTimer, WaitZeroReturnsWithoutPumping) {
  VirtualClock clock;
  CountingPump pump;
  HiTimer timer(clock, pump);
  timer.WaitSeconds(0);
  timer.WaitMilliseconds(0);
  EXPECT_EQ(pump.processed, 0);
  EXPECT_EQ(pump.waits, 0);
  EXPECT_EQ(clock.Now(), 0ns);
}

TEST(HiTimer, WaitPumpsAndEndsAtTheDeadlineWithoutSpinning) {
  struct Case {
    double seconds;
    std::chrono::nanoseconds pumpStep;
    int expectedWaits;
  };
  // The expected wake-ups are seconds divided by step: 60/60 = 1, 5/1 = 5 and 0.3/0.1 = 3. Because
  // the pump sleeps for at most the timeout it is given, the clock stops exactly at the deadline
  // and does not run past it.
  const Case cases[] = {
      {60.0, 60s, 1},    // a quiet queue: one wait for the whole time
      {5.0, 1s, 5},      // a message every second wakes the wait five times
      {0.3, 100ms, 3},   // the ready-wait interval in three wake-ups
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    VirtualClock clock;
    CountingPump pump;
    pump.step = c.pumpStep;
    HiTimer timer(clock, pump);
    timer.WaitSeconds(c.seconds);
    EXPECT_EQ(clock.Now(), std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::duration<double>(c.seconds)));
    EXPECT_EQ(pump.waits, c.expectedWaits);
    EXPECT_EQ(pump.processed, c.expectedWaits);
    // The wait leaves the timer stopped, with Total equal to the time waited.
    EXPECT_FALSE(timer.Running());
    EXPECT_NEAR(timer.Total(), c.seconds, 1e-9);
  }
}

TEST(HiTimer, WaitMillisecondsUsesMilliseconds) {
  VirtualClock clock;
  HiTimer timer(clock);
  timer.WaitMilliseconds(300);
  EXPECT_EQ(clock.Now(), 300ms);
}

// With no counter, laps must still advance from the clock's steady time.
TEST(HiTimer, FallsBackToTheSteadyClockWithoutACounter) {
  VirtualClock clock(/*hasCounter=*/false);
  HiTimer timer(clock);
  EXPECT_FALSE(timer.HasCounter());
  timer.Start(true);
  clock.Advance(2s);
  EXPECT_DOUBLE_EQ(timer.Lap(), 2.0);
  timer.WaitSeconds(3);  // would never end if laps stayed at zero
  EXPECT_EQ(clock.Now(), 5s);
}

// Uses the real clock, so the test only bounds the result: a back-to-back start and stop must
// measure between 0 and 10 ms.
TEST(HiTimer, RealClockMeasuresNearZeroForBackToBackStartStop) {
  HiTimer timer;
  ASSERT_TRUE(timer.HasCounter());
  EXPECT_GE(timer.Overhead(), 0);
  timer.Start(true);
  timer.Stop();
  EXPECT_GE(timer.Total(), 0.0);
  EXPECT_LT(timer.Total(), 0.01);
}

}  // namespace
}  // namespace zerdix::services
